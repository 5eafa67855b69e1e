#include "web/WebSettings.h"

#include "shell/Settings.h"
#include "web/PasswordHash.h"

namespace web {

namespace {

constexpr const char* kSection = "web";
constexpr const char* kMadeCertificate = "web-cert.pem";
constexpr const char* kMadeKey = "web-key.pem";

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
    const CIniSection section(iniPath, kSection);
    const auto number = [&](const char* key, int def) {
        return section.Has(key) ? ReadIniInt(iniPath, kSection, key, def) : def;
    };
    s.enabled = number("enabled", 0) == 1;
    const int port = number("port", kDefaultPort);
    s.port = port >= 1 && port <= 65535 ? port : kDefaultPort;
    s.listen = section.ReadString("listen", "");
    s.user = section.ReadString("user", kDefaultUser);
    if (s.user.empty()) {
        s.user = kDefaultUser;
    }
    s.passwordHash = section.ReadString("passhash", "");
    s.tls = number("tls", 1) != 0;
    s.certFile = section.ReadString("cert", "");
    s.keyFile = section.ReadString("key", "");
    return s;
}

bool WebSettings::Save(const std::string& iniPath) const {
    bool ok = WriteIniInt(iniPath, kSection, "enabled", enabled ? 1 : 0);
    ok = WriteIniInt(iniPath, kSection, "port", port) && ok;
    ok = WriteIniString(iniPath, kSection, "listen", listen) && ok;
    ok = WriteIniString(iniPath, kSection, "user", user) && ok;
    ok = WriteIniString(iniPath, kSection, "passhash", passwordHash) && ok;
    ok = WriteIniInt(iniPath, kSection, "tls", tls ? 1 : 0) && ok;
    ok = WriteIniString(iniPath, kSection, "cert", certFile) && ok;
    ok = WriteIniString(iniPath, kSection, "key", keyFile) && ok;
    return ok;
}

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
