#include "web/FormFields.h"

#include <sodium.h>

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/Text.h"

namespace web {

namespace {

constexpr size_t kMaxBasic = 1024;

std::optional<std::string> Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = platform::HexDigitValue(text[i + 1]);
            const int low = platform::HexDigitValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

}  // namespace

std::optional<std::string> FormField(std::string_view body, std::string_view name) {
    while (!body.empty()) {
        const size_t amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            return eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1));
        }
    }
    return std::nullopt;
}

std::optional<BasicCredentials> ParseBasic(std::string_view header) {
    constexpr std::string_view kScheme = "Basic ";
    if (header.size() <= kScheme.size() || header.size() > kMaxBasic ||
        header.substr(0, kScheme.size()) != kScheme) {
        return std::nullopt;
    }
    const std::string_view encoded = header.substr(kScheme.size());
    std::vector<unsigned char> raw(encoded.size());
    size_t length = 0;
    if (sodium_init() < 0 ||
        sodium_base642bin(raw.data(), raw.size(), encoded.data(), encoded.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    const std::string text(reinterpret_cast<const char*>(raw.data()), length);
    sodium_memzero(raw.data(), raw.size());
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return BasicCredentials{text.substr(0, colon), text.substr(colon + 1)};
}

std::optional<long long> ParseId(std::string_view text) {
    if (!AllDigits(text) || text.size() > 18) {
        return std::nullopt;
    }
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::optional<double> ParseSeconds(std::string_view text) {
    const size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view part =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (!AllDigits(whole) || whole.size() > 7 ||
        (dot != std::string_view::npos && (!AllDigits(part) || part.size() > 3))) {
        return std::nullopt;
    }
    // Not strtod: the locale the desktop set may write a decimal comma.
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool IsDay(std::string_view text) {
    return text.size() == 10 && AllDigits(text.substr(0, 4)) && text[4] == '-' &&
           AllDigits(text.substr(5, 2)) && text[7] == '-' && AllDigits(text.substr(8, 2));
}

bool IsPhotoId(std::string_view text) {
    if (text.empty() || text.size() > 64) {
        return false;
    }
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') {
            return false;
        }
    }
    return true;
}

}  // namespace web
