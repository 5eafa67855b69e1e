#include "shell/WebAddress.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// The host of an http or https address, lower case, without user information or port.
std::string HostOf(const std::string& address) {
    const size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) {
        return {};
    }
    std::string_view rest(address);
    rest.remove_prefix(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    if (!rest.empty() && rest.front() == '[') {
        return {};  // an IPv6 literal is never a placeholder
    }
    rest = rest.substr(0, rest.find(':'));
    std::string host(rest);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A fully qualified name may end with the root's dot.
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return host;
}

}  // namespace

bool IsWebAddress(const std::string& address) {
    return ::strncasecmp(address.c_str(), "http://", 7) == 0 ||
           ::strncasecmp(address.c_str(), "https://", 8) == 0;
}

bool IsPlaceholderAddress(const std::string& address) {
    if (!IsWebAddress(address)) {
        return false;
    }
    const std::string host = HostOf(address);
    constexpr std::string_view kReserved = ".invalid";
    return host == "invalid" || (host.size() > kReserved.size() && host.ends_with(kReserved));
}
