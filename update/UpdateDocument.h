#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/UpdateInfo.h"

// One product's entry as the document gives it: a field is set only when its element is there.
struct UpdateEntry {
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> downloadUrl;
    std::optional<std::string> downloadUrl2;
    std::optional<std::string> help;
    std::optional<std::string> bbs;
    std::optional<std::string> news;
    std::optional<std::string> urgent;
};

// The first `soft` child of the document's root whose trimmed `name` equals product, letter
// case aside; none when the text is no well-formed XML or holds no such entry. The version and
// the download addresses are trimmed; the other fields are kept as the reader gives them.
std::optional<UpdateEntry> FindProductEntry(const std::string& xml, std::string_view product);

// Copies the entry into the record; fields whose element was missing keep their value.
void ApplyUpdateEntry(const UpdateEntry& entry, UpdateInfo& info);
