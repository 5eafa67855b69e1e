#pragma once

#include <functional>
#include <optional>
#include <string>

#include "camera/StreamSourceConfig.h"

// Where the password of a source with a user name and no password of its own comes from when it
// opens: the program looks in the desktop's keyring. Asked afresh at every opening, on the
// thread that opens; must answer within a few seconds. Without a lookup there is none.
using SourcePasswordLookup =
    std::function<std::optional<std::string>(const std::string& address, const std::string& user)>;
void SetSourcePasswordLookup(SourcePasswordLookup lookup);

// The address FFmpeg opens: the source's address with its user name and password joined in as
// user information, the password looked up when the entry has none. An entry without a user
// name opens its address as written. Built in memory right before opening; never stored, shown
// or logged (log RedactAddress of it, which drops the user information again).
std::string OpeningAddress(const StreamSourceEntry& entry);
