#pragma once

#include <string>
#include <vector>

namespace web {

inline constexpr int kDefaultPort = 8443;
inline constexpr const char* kDefaultUser = "admin";

// Section [web] of the settings file: the built-in web page, off until switched on.
struct WebSettings {
    bool enabled = false;
    int port = kDefaultPort;
    std::string listen;  // an address to listen on; empty for every address of the machine
    std::string user = kDefaultUser;
    std::string passwordHash;  // empty until a password is set; never the password itself
    bool tls = true;
    std::string certFile;  // the user's own certificate and key; empty for the ones made here
    std::string keyFile;

    bool operator==(const WebSettings&) const = default;

    // Reads [web] from the settings file; missing or unusable values read as their defaults.
    static WebSettings Load(const std::string& iniPath);
    // Writes the keys of [web] that differ from the file; false when the file refused a change.
    bool Save(const std::string& iniPath) const;

    // The certificate and key in use: the named ones, else those made beside the settings.
    std::string CertificatePath(const std::string& iniPath) const;
    std::string KeyPath(const std::string& iniPath) const;
    bool UsesOwnCertificate() const { return !certFile.empty() && !keyFile.empty(); }
};

// The settings that differ, one line each ("web/port 8443 -> 9443"), for the log; a new
// password shows as changed, never itself.
std::vector<std::string> ChangedWebOptions(const WebSettings& before, const WebSettings& after);

// Stores only the hash of a new password in the settings file; false when hashing failed or the
// file refused it.
bool StorePassword(const std::string& iniPath, const std::string& password);

}  // namespace web
