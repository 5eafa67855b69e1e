/*
 * Moves the web page's settings between the settings file and a WebSettings, and derives the
 * certificate and key paths from them. Load turns missing or out-of-range values into defaults;
 * Save loads the file again to compare, so the two must agree on key names and on how flags are
 * written. StorePassword bypasses Save and writes the hash alone, so a WebSettings loaded earlier
 * still holds the old hash and would put it back if saved.
 */
#include "web/WebSettings.h"

#include "platform/Text.h"
#include "shell/Settings.h"
#include "web/PasswordHash.h"

namespace web {

namespace {

constexpr const char* kSection = "web";
constexpr const char* kMadeCertificate = "web-cert.pem";
constexpr const char* kMadeKey = "web-key.pem";

// Keeps the trailing slash so a name can be appended directly: conf/web.ini gives conf/. A bare
// file name gives an empty folder, which leaves the name relative to the working directory.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A relative name is taken beside the settings file, as stream source files are.
std::string Beside(const std::string& iniPath, const std::string& name) {
    return !name.empty() && name.front() == '/' ? name : FolderOf(iniPath) + name;
}

}  // namespace

WebSettings WebSettings::Load(const std::string& iniPath) {
    WebSettings s;
    const platform::ini::SectionValues values = SettingsSection(iniPath, kSection);
    const auto number = [&](const char* key, int def) {
        const auto value = values.Find(key);
        return value ? platform::ini::ParseProfileInt(*value) : def;
    };
    const auto string = [&](const char* key, const char* def) {
        const auto value = values.Find(key);
        return std::string(platform::Utf8Prefix(value ? *value : std::string(def), kIniValueMax));
    };
    // Only 1 switches the page on, while for tls below any number but 0 counts as on.
    s.enabled = number("enabled", 0) == 1;
    const int port = number("port", kDefaultPort);
    // A port outside 1 to 65535, say 70000, reads as the default.
    s.port = port >= 1 && port <= 65535 ? port : kDefaultPort;
    s.listen = string("listen", "");
    s.user = string("user", kDefaultUser);
    // The default passed above covers only a missing key; one that is present but empty ends up
    // here.
    if (s.user.empty()) {
        s.user = kDefaultUser;
    }
    s.passwordHash = string("passhash", "");
    s.tls = number("tls", 1) != 0;
    s.certFile = string("cert", "");
    s.keyFile = string("key", "");
    return s;
}

bool WebSettings::Save(const std::string& iniPath) const {
    // Only what differs from the settings as they read (a missing key reads as its default),
    // in one replacement of the file.
    const WebSettings now = Load(iniPath);
    // Both helpers gather into this one change; nothing is written before the last line, and with
    // nothing gathered the file is left alone and the result is true.
    SettingsChange change;
    const auto number = [&](const char* key, int value, int old) {
        if (value != old) {
            change.Set(kSection, key, value);
        }
    };
    const auto text = [&](const char* key, const std::string& value, const std::string& old) {
        if (value != old) {
            change.Set(kSection, key, value);
        }
    };
    number("enabled", enabled ? 1 : 0, now.enabled ? 1 : 0);
    number("port", port, now.port);
    text("listen", listen, now.listen);
    text("user", user, now.user);
    text("passhash", passwordHash, now.passwordHash);
    number("tls", tls ? 1 : 0, now.tls ? 1 : 0);
    text("cert", certFile, now.certFile);
    text("key", keyFile, now.keyFile);
    return change.Empty() || WriteIniChange(iniPath, change);
}

std::vector<std::string> ChangedWebOptions(const WebSettings& before, const WebSettings& after) {
    std::vector<std::string> lines;
    const auto line = [&](const char* key, const std::string& a, const std::string& b) {
        if (a != b) {
            lines.push_back(std::string("web/") + key + " " + a + " -> " + b);
        }
    };
    // Flags print as 0 or 1, so switching the page on gives "web/enabled 0 -> 1".
    line("enabled", std::to_string(before.enabled), std::to_string(after.enabled));
    line("port", std::to_string(before.port), std::to_string(after.port));
    line("listen", before.listen, after.listen);
    line("user", before.user, after.user);
    if (before.passwordHash != after.passwordHash) {
        lines.push_back("web/password changed");  // never the password, nor its hash
    }
    line("tls", std::to_string(before.tls), std::to_string(after.tls));
    line("cert", before.certFile, after.certFile);
    line("key", before.keyFile, after.keyFile);
    return lines;
}

// One test picks both paths: with only a certificate or only a key named, both fall back to the
// made pair, so the two pairs are never mixed.
std::string WebSettings::CertificatePath(const std::string& iniPath) const {
    return Beside(iniPath, UsesOwnCertificate() ? certFile : kMadeCertificate);
}

std::string WebSettings::KeyPath(const std::string& iniPath) const {
    return Beside(iniPath, UsesOwnCertificate() ? keyFile : kMadeKey);
}

bool StorePassword(const std::string& iniPath, const std::string& password) {
    const std::optional<std::string> hash = HashPassword(password);
    return hash && WriteIniString(iniPath, kSection, "passhash", *hash);
}

}  // namespace web
