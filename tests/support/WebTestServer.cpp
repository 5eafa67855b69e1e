#include "support/WebTestServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "web/Certificate.h"
#include "web/PasswordHash.h"

const std::string& WebTestServer::PasswordHash() {
    static const std::string hash = web::HashPassword(kPassword).value_or("");
    return hash;
}

WebTestServer::WebTestServer(web::StationPort& port, Options options) : m_tls(options.tls) {
    web::WebSite::Options site;
    site.user = kUser;
    site.passwordHash = options.password ? PasswordHash() : std::string();
    site.tls = options.tls;
    site.clock = [this] {
        return std::chrono::steady_clock::now() + std::chrono::seconds(m_offsetSeconds.load());
    };
    m_site = std::make_unique<web::WebSite>(port, site);

    web::HttpServerConfig config;
    config.listen = "127.0.0.1";
    config.port = 0;
    if (options.tls) {
        m_caFile = m_dir.File("cert.pem");
        std::string error;
        if (!web::MakeSelfSignedCertificate(m_caFile, m_dir.File("key.pem"), error)) {
            return;
        }
        config.tls = web::LoadTlsMaterial(m_caFile, m_dir.File("key.pem"), error);
        if (!config.tls) {
            return;
        }
    }
    web::ServerProblem problem;
    web::WebSite* handler = m_site.get();
    m_server = web::HttpServer::Start(
        config, [handler](const web::HttpRequest& r) { return handler->Handle(r); }, problem);
}

WebTestServer::~WebTestServer() {
    m_server.reset();
}

std::string WebTestServer::Url(const std::string& path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

void WebTestServer::Advance(std::chrono::seconds by) {
    m_offsetSeconds += by.count();
}

HttpCall WebTestServer::Request(const std::string& method, const std::string& path) const {
    HttpCall call;
    call.method = method;
    call.url = Url(path);
    call.caFile = m_caFile;
    return call;
}

HttpAnswer WebTestServer::SignIn(const std::string& user, const std::string& password) const {
    HttpCall call = Request("POST", "/login");
    call.headers = {"Content-Type: application/x-www-form-urlencoded"};
    call.body = "user=" + FormEncode(user) + "&password=" + FormEncode(password);
    return Call(call);
}

std::string WebTestServer::SessionCookie() const {
    const HttpAnswer answer = SignIn(kUser, kPassword);
    const std::string name = m_tls ? web::WebSite::kTlsCookie : web::WebSite::kPlainCookie;
    const std::string cookie = answer.SetCookie(name);
    return cookie.substr(0, cookie.find(';'));
}

std::string WebTestServer::TokenOf(const std::string& cookie) const {
    HttpCall call = Request("GET", "/api/session");
    call.headers = {"Cookie: " + cookie};
    const HttpAnswer answer = Call(call);
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body))
        .object()["token"]
        .toString()
        .toStdString();
}

std::string FormEncode(const std::string& text) {
    return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}
