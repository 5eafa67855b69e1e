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
    // Kept apart from the address and joined to it only in memory, right before it is opened.
    std::string user{};
    // Empty with a user name: asked for when the source opens (see SourceCredentials.h).
    std::string password{};
};

StreamKind KindOfSource(const std::string& source);

// An address as it may be shown: scheme, host, port and path, without user name, password,
// query or fragment. User information runs to the last '@' of the authority as FFmpeg splits
// it, or further, to a later '@' followed by a proper host and port, when a password holds '/',
// '?', '#' or '@' as typed. Anything that is not an address comes back unchanged.
std::string RedactAddress(const std::string& address);

// An address taken apart at its user information as FFmpeg reads it (see RedactAddress): the
// address without it, and the user name and password it held, percent-decoded.
struct AddressWithoutUser {
    std::string address;
    std::string user;
    std::string password;
    bool hadUserInfo = false;
};
AddressWithoutUser SplitUserInfo(const std::string& address);

// The address with the user name and password as its user information (percent-encoded), in
// place of any it had. Only for opening it: the result is never stored, shown or logged.
std::string WithUserInfo(const std::string& address, const std::string& user,
                         const std::string& password);

// The name shown for a source without a configured name.
std::string DefaultSourceName(const std::string& source);
