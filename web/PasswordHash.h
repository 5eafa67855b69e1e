#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// A salted, slow hash of the password (Argon2id at libsodium's limits for interactive sign-ins)
// in its own text form, salt and limits included; none when hashing failed (out of memory).
std::optional<std::string> HashPassword(std::string_view password);

// Whether the password matches the hash. A text that is no such hash matches nothing.
bool VerifyPassword(const std::string& hash, std::string_view password);

// Whether the text has the form of a hash HashPassword makes (a plain password typed into the
// settings file by hand does not).
bool IsPasswordHash(const std::string& text);

}  // namespace web
