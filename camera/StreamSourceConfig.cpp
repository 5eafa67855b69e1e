#include "camera/StreamSourceConfig.h"

#include <strings.h>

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

std::string RedactAddress(const std::string& address) {
    const size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string::npos) {
        return address;
    }
    const std::string rest = address.substr(schemeEnd + 3);
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, authorityEnd);
    std::string path =
        authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);
    // The user information ends at the last '@' of the authority; passwords may hold '@' too.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    // Cameras often take their password as a query parameter.
    const size_t query = path.find_first_of("?#");
    if (query != std::string::npos) {
        path.erase(query);
    }
    return address.substr(0, schemeEnd) + "://" + authority + path;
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
