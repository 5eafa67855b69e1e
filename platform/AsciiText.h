#pragma once

#include <string_view>

namespace platform {

// The text with blanks, tabs and line-break characters removed from both ends.
std::string_view TrimWhitespace(std::string_view s);

// Equal when compared with ASCII letters folded to one case; other bytes compare as they are,
// so UTF-8 text is safe.
bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b);

}  // namespace platform
