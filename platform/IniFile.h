#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::ini {

// Profile-file semantics: section and key names compare case-insensitively (ASCII), the first
// match wins, values are trimmed, comments and unknown lines are kept, and every call works on
// the file as it is on disk at that moment.

// Value of section/key in INI text, or nothing when absent.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key);

// INI text with section/key set to value: updated in place, appended to its section, or added
// in a new section at the end. Nothing when the names or the value cannot be stored as one line.
std::optional<std::string> SetValue(std::string_view text, std::string_view section,
                                    std::string_view key, std::string_view value);

// Reads section/key from the file; nothing when the file, section or key is absent.
std::optional<std::string> ReadValue(const std::string& path, std::string_view section,
                                     std::string_view key);

// Writes section/key into the file, creating it when absent; the file is replaced atomically.
bool WriteValue(const std::string& path, std::string_view section, std::string_view key,
                std::string_view value);

// Profile-integer parsing: optional sign, then the leading decimal digits; 0 when none.
// Saturates at the int range.
int ParseProfileInt(std::string_view text);

}  // namespace platform::ini
