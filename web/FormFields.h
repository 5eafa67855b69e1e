#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace web {

// The value of one field of an application/x-www-form-urlencoded body, decoded; none when the
// field is missing or badly encoded.
std::optional<std::string> FormField(std::string_view body, std::string_view name);

// The user name and password of an "Authorization: Basic ..." header; none for anything else.
struct BasicCredentials {
    std::string user;
    std::string password;
};
std::optional<BasicCredentials> ParseBasic(std::string_view header);

// Strict readers of request parts: only the forms the API documents.
std::optional<long long> ParseId(std::string_view text);    // 1 to 18 digits
std::optional<double> ParseSeconds(std::string_view text);  // "12" or "12.5", below 10^7
bool IsDay(std::string_view text);                          // "YYYY-MM-DD"
bool IsPhotoId(std::string_view text);                      // letters, digits and '-'

}  // namespace web
