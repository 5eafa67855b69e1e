#include "camera/StreamSourceConfig.h"

#include <strings.h>

#include <cctype>
#include <string_view>

#include "platform/Text.h"

namespace {

constexpr const char* kTestPatternWord = "testpattern";
constexpr const char* kTestPatternName = "测试图案";

}  // namespace

StreamKind KindOfSource(const std::string& source) {
    if (strcasecmp(source.c_str(), kTestPatternWord) == 0) {
        return StreamKind::kTestPattern;
    }
    return source.find("://") != std::string::npos ? StreamKind::kNetwork : StreamKind::kFile;
}

namespace {

bool IsHostByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '~' || c == '%' || c >= 0x80;
}

bool IsEndOfHost(std::string_view text, size_t pos) {
    return pos == text.size() || text[pos] == '/' || text[pos] == '?' || text[pos] == '#';
}

// Whether a host name or bracketed IPv6 address, an optional port of digits, and then the end of
// the authority ('/', '?', '#' or the end of the text) start at pos.
bool HostAndPortAt(std::string_view text, size_t pos) {
    size_t i = pos;
    if (i < text.size() && text[i] == '[') {
        const size_t close = text.find(']', i);
        if (close == std::string_view::npos || close == i + 1) {
            return false;
        }
        for (size_t k = i + 1; k < close; ++k) {
            const char c = text[k];
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return false;
            }
        }
        i = close + 1;
    } else {
        while (i < text.size() && IsHostByte(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
        if (i == pos) {
            return false;
        }
    }
    if (i < text.size() && text[i] == ':') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
    }
    return IsEndOfHost(text, i);
}

// Whether the '@' at `at` lies in a "key=value" of a query that follows a proper host, as in
// "cam/snap?mail=ops@example.org": then it belongs to the query, not to user information.
bool InQueryValue(std::string_view rest, size_t hostStart, size_t at) {
    const size_t query = rest.find('?', hostStart);
    if (query == std::string_view::npos || query > at || !HostAndPortAt(rest, hostStart)) {
        return false;
    }
    const size_t equals = rest.find('=', query);
    return equals != std::string_view::npos && equals < at;
}

}  // namespace

namespace {

// Where the host starts in the text after "scheme://": FFmpeg ends the authority at the first
// '/', '?' or '#' and takes everything before its last '@' as user information.
size_t HostStart(std::string_view rest) {
    size_t hostStart = 0;
    const size_t authorityEnd = rest.find_first_of("/?#");
    const size_t lastAtInAuthority =
        rest.substr(0, authorityEnd == std::string_view::npos ? rest.size() : authorityEnd)
            .rfind('@');
    if (lastAtInAuthority != std::string_view::npos) {
        hostStart = lastAtInAuthority + 1;
    }
    // A password typed with '/', '?', '#' or '@' in it moves the real host behind a later '@';
    // the user information then runs to the last '@' that a proper host and port follow.
    for (size_t at = rest.rfind('@'); at != std::string_view::npos && at >= hostStart;
         at = at == 0 ? std::string_view::npos : rest.rfind('@', at - 1)) {
        if (HostAndPortAt(rest, at + 1) && !InQueryValue(rest, hostStart, at)) {
            hostStart = at + 1;
            break;
        }
    }
    return hostStart;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = platform::HexDigitValue(text[i + 1]);
            const int low = platform::HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Everything but the unreserved characters, so no byte of a name or password can end the user
// information or the authority early.
std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

}  // namespace

std::string RedactAddress(const std::string& address) {
    const size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) {
        return address;
    }
    const std::string_view rest = std::string_view(address).substr(schemeEnd + 3);
    std::string_view shown = rest.substr(HostStart(rest));
    // Queries and fragments often carry passwords too.
    shown = shown.substr(0, shown.find_first_of("?#"));
    return address.substr(0, schemeEnd) + "://" + std::string(shown);
}

AddressWithoutUser SplitUserInfo(const std::string& address) {
    AddressWithoutUser parts;
    parts.address = address;
    const size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) {
        return parts;
    }
    const std::string_view rest = std::string_view(address).substr(schemeEnd + 3);
    const size_t hostStart = HostStart(rest);
    if (hostStart == 0) {
        return parts;
    }
    const std::string_view userInfo = rest.substr(0, hostStart - 1);
    const size_t colon = userInfo.find(':');
    parts.user = PercentDecoded(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) {
        parts.password = PercentDecoded(userInfo.substr(colon + 1));
    }
    parts.address = address.substr(0, schemeEnd + 3) + std::string(rest.substr(hostStart));
    parts.hadUserInfo = true;
    return parts;
}

std::string WithUserInfo(const std::string& address, const std::string& user,
                         const std::string& password) {
    const AddressWithoutUser plain = SplitUserInfo(address);
    const size_t schemeEnd = plain.address.find("://");
    if (schemeEnd == std::string::npos || (user.empty() && password.empty())) {
        return plain.address;
    }
    return plain.address.substr(0, schemeEnd + 3) + PercentEncoded(user) + ":" +
           PercentEncoded(password) + "@" + plain.address.substr(schemeEnd + 3);
}

std::string DefaultSourceName(const std::string& source) {
    switch (KindOfSource(source)) {
        case StreamKind::kTestPattern:
            return kTestPatternName;
        case StreamKind::kNetwork:
            return RedactAddress(source);
        case StreamKind::kFile:
            break;
    }
    const size_t slash = source.rfind('/');
    if (slash == std::string::npos || slash + 1 == source.size()) {
        return source;
    }
    return source.substr(slash + 1);
}
