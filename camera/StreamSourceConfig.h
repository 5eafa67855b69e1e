#pragma once

#include <string>
#include <vector>

// What a configured source value stands for.
enum class StreamKind { kFile, kNetwork, kTestPattern };

// A camera configured in the settings file, section [sources].
struct StreamSourceEntry {
    std::string source;  // file path (relative ones resolved beside the settings file) or address
    std::string name;    // display name, never holding credentials
    StreamKind kind = StreamKind::kFile;
};

StreamKind KindOfSource(const std::string& source);

// An address as it may be shown: scheme, host, port and path, without user name, password,
// query or fragment. User information runs to the last '@' of the authority as FFmpeg splits
// it, or further, to a later '@' followed by a proper host and port, when a password holds '/',
// '?', '#' or '@' as typed. Anything that is not an address comes back unchanged.
std::string RedactAddress(const std::string& address);

// The name shown for a source without a configured name.
std::string DefaultSourceName(const std::string& source);
