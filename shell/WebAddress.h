#pragma once

#include <string>

// True for an http:// or https:// address; addresses that come from outside are opened only then.
bool IsWebAddress(const std::string& address);
