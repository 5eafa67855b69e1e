#pragma once

#include <string>
#include <vector>

class CAppSettings;

// The options the options dialog edits that differ between two settings objects, one line each
// ("main/fps 8 -> 25"), in the dialog's order; for the log.
std::vector<std::string> ChangedOptions(const CAppSettings& before, const CAppSettings& after);
