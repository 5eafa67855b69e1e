#pragma once

#include <string>

// True for an http:// or https:// address; addresses that come from outside are opened only then.
bool IsWebAddress(const std::string& address);

// True for a web address whose host lies in the reserved .invalid domain: the built-in
// placeholders that stand until a packager or an administrator sets a real site. Such a host never
// resolves, so nothing is fetched or opened from it.
bool IsPlaceholderAddress(const std::string& address);
