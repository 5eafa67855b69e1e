#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

// Desktop Entry files: string values carry the escapes \s \n \t \r \\, and an Exec value is
// a list of arguments separated by blanks, where an argument with reserved characters is
// enclosed in double quotes with ", `, $ and \ escaped by a backslash.

// A string value as written after "Key=".
std::string EscapeString(std::string_view text);
// The text of a string value as found after "Key=".
std::string UnescapeString(std::string_view value);

// The Exec text (before string escaping) that runs argv[0] with the other elements as its
// arguments, each taken literally: '%' is doubled so nothing is read as a field code, and the
// program itself is always quoted.
std::string ComposeExec(const std::vector<std::string>& argv);

// The arguments of an Exec text (after string unescaping); field codes are left in place.
// Nothing when a quote is not closed.
std::optional<std::vector<std::string>> SplitExec(std::string_view exec);

// The unescaped value of `key` (exact name, no locale) in the file's [Desktop Entry] group.
std::optional<std::string> ReadEntryValue(const std::string& filePath, std::string_view key);

// The file of a desktop file ID (such as "firefox.desktop" or "kde-foo.desktop" for
// kde/foo.desktop) under applications/ of the XDG data folders, the most important first.
std::optional<std::string> FindDesktopFile(std::string_view desktopId);

}  // namespace platform::desktop
