#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/AtomicFile.h"

namespace platform::ini {

// Profile-file semantics: section and key names compare case-insensitively (ASCII), the first
// match wins, values are trimmed, comments and unknown lines are kept, and every call works on
// the file as it is on disk at that moment. Lines may end in LF or CRLF; a UTF-8 byte-order mark
// at the start is skipped on reading and kept on writing. Only a regular file (or a symbolic link
// to one) of at most kMaxFileBytes is read; anything else reads as absent and is never replaced.

inline constexpr size_t kMaxFileBytes = 4u << 20;

// Every key of one section, for readers of many keys: one pass over the text instead of one per
// key, with the same answers FindValue gives.
class SectionValues {
  public:
    std::optional<std::string> Find(std::string_view key) const;
    size_t Size() const { return m_values.size(); }
    // Every key of the section, in lower case, in no particular order.
    std::vector<std::string> Keys() const;

  private:
    friend SectionValues ParseSection(std::string_view text, std::string_view section);
    std::unordered_map<std::string, std::string> m_values;  // keys folded to lower case
};

SectionValues ParseSection(std::string_view text, std::string_view section);

// Reads one section of the file at once; empty when the file or the section is absent.
SectionValues ReadSection(const std::string& path, std::string_view section);

// Value of section/key in INI text, or nothing when absent.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key);

// INI text with section/key set to value: updated in place, appended to its section, or added
// in a new section at the end. Nothing when the names or the value cannot be stored as one line.
std::optional<std::string> SetValue(std::string_view text, std::string_view section,
                                    std::string_view key, std::string_view value);

// INI text without section/key: its line is removed from every section of that name, so no
// second entry of the key comes to light in its place.
std::string RemoveValue(std::string_view text, std::string_view section, std::string_view key);

// Applies `edit` to the file's text (an absent file reads as empty) and replaces the file with
// the result at once, however many keys the edit changed. An edit that gives nothing leaves the
// file alone; so does anything in the file's place that is not a regular file. False when
// nothing was written.
bool EditFile(const std::string& path,
              const std::function<std::optional<std::string>(std::string_view)>& edit,
              FileAccess access = FileAccess::kAsBefore);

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
