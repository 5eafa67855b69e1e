#pragma once

#include <string_view>

namespace platform {

// The text with blanks, tabs and line-break characters removed from both ends.
std::string_view TrimWhitespace(std::string_view s);

// Equal when compared with ASCII letters folded to one case; other bytes compare as they are,
// so UTF-8 text is safe.
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);

// The longest start of UTF-8 text that fits in maxBytes without splitting a character.
std::string_view Utf8Prefix(std::string_view s, size_t maxBytes);

// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

}  // namespace platform
