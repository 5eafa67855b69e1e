#include "shell/WebAddress.h"

#include <strings.h>

bool IsWebAddress(const std::string& address) {
    return ::strncasecmp(address.c_str(), "http://", 7) == 0 ||
           ::strncasecmp(address.c_str(), "https://", 8) == 0;
}
