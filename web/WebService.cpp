#include "web/WebService.h"

#include <sys/stat.h>

#include <QString>

#include "web/Certificate.h"
#include "web/HttpServer.h"
#include "web/PasswordHash.h"
#include "web/WebLog.h"
#include "web/WebSite.h"

namespace web {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string ProblemText(const ServerProblem& problem, const WebSettings& settings) {
    switch (problem.kind) {
        case ServerProblem::kPortInUse:
            return QStringLiteral("端口 %1 已被占用").arg(settings.port).toStdString();
        case ServerProblem::kPortDenied:
            return QStringLiteral("没有权限使用端口 %1").arg(settings.port).toStdString();
        case ServerProblem::kBadAddress:
            return "监听地址无效：" + settings.listen;
        case ServerProblem::kNoSuchAddress:
            return "本机没有地址 " + settings.listen;
        default:
            return "服务器无法启动（" + problem.detail + "）";
    }
}

}  // namespace

bool EnsureCertificate(const WebSettings& settings, const std::string& iniPath,
                       std::string& error) {
    const std::string cert = settings.CertificatePath(iniPath);
    const std::string key = settings.KeyPath(iniPath);
    if (settings.UsesOwnCertificate() || (Exists(cert) && Exists(key))) {
        return true;
    }
    if (!MakeSelfSignedCertificate(cert, key, error)) {
        return false;
    }
    qCInfo(lcWeb).nospace() << "made a self-signed certificate for the web page: " << cert.c_str()
                            << " (SHA-256 "
                            << CertificateFileFingerprint(cert).value_or("?").c_str()
                            << "), its key " << key.c_str();
    return true;
}

WebService::WebService(StationPort& port) : m_port(port) {}

WebService::~WebService() {
    Stop();
}

int WebService::Port() const {
    return m_server ? m_server->Port() : 0;
}

void WebService::Stop() {
    if (m_server) {
        m_server.reset();
        qCInfo(lcWeb) << "web page stopped";
    }
    m_site.reset();
    m_state = {};
    m_hasApplied = false;
}

WebServiceState WebService::Apply(const WebSettings& settings, const std::string& iniPath) {
    if (m_hasApplied && settings == m_applied && m_state.kind != WebServiceState::kFailed) {
        return m_state;
    }
    Stop();
    m_applied = settings;
    m_hasApplied = true;
    if (!settings.enabled) {
        return m_state;
    }

    WebServiceState state;
    state.kind = WebServiceState::kFailed;
    state.passwordSet = IsPasswordHash(settings.passwordHash);
    HttpServerConfig config;
    config.listen = settings.listen == "*" ? std::string() : settings.listen;
    config.port = settings.port;
    if (settings.tls) {
        std::string error;
        std::optional<TlsMaterial> material;
        if (EnsureCertificate(settings, iniPath, error)) {
            material = LoadTlsMaterial(settings.CertificatePath(iniPath), settings.KeyPath(iniPath),
                                       error);
        }
        if (!material) {
            qCWarning(lcWeb) << "the web page cannot start:" << error.c_str();
            state.problem = "证书或密钥无法使用（" + error + "）";
            m_state = state;
            return m_state;
        }
        state.fingerprint = CertificateFingerprint(material->certificatePem).value_or("");
        config.tls = std::move(material);
    }
    WebSite::Options options;
    options.user = settings.user;
    options.passwordHash = settings.passwordHash;
    options.tls = settings.tls;
    m_site = std::make_unique<WebSite>(m_port, options);
    ServerProblem problem;
    WebSite* site = m_site.get();
    m_server = HttpServer::Start(
        config, [site](const HttpRequest& request) { return site->Handle(request); }, problem);
    if (!m_server) {
        m_site.reset();
        state.problem = ProblemText(problem, settings);
        qCWarning(lcWeb).nospace() << "the web page cannot start on port " << settings.port << ": "
                                   << problem.detail.c_str();
        m_state = state;
        return m_state;
    }
    state.kind = WebServiceState::kRunning;
    state.address = std::string(settings.tls ? "https://" : "http://") +
                    (config.listen.empty() ? "*" : config.listen) + ":" +
                    std::to_string(m_server->Port()) + "/";
    qCInfo(lcWeb).nospace() << "web page on " << state.address.c_str()
                            << (settings.tls ? " (TLS, certificate SHA-256 " : " (without TLS")
                            << state.fingerprint.c_str() << ")";
    if (!state.passwordSet) {
        qCWarning(lcWeb) << "no password is set for the web page: nobody can sign in until one "
                            "is set (options, or warden --web-password)";
    }
    m_state = state;
    return m_state;
}

}  // namespace web
