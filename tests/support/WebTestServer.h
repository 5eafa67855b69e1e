#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "support/HttpClient.h"
#include "support/TempDir.h"
#include "web/HttpServer.h"
#include "web/WebSite.h"

namespace web {
class StationPort;
}

// The real web page on 127.0.0.1 at a free port, over TLS with a self-signed certificate made
// for the test, signed in to with kUser and kPassword. Its sessions and sign-in limits run on a
// clock the test moves.
class WebTestServer {
  public:
    static constexpr const char* kUser = "admin";
    static constexpr const char* kPassword = "正确的密码 correct horse";

    struct Options {
        bool tls = true;
        bool password = true;  // false: none set
    };

    explicit WebTestServer(web::StationPort& port, Options options);
    explicit WebTestServer(web::StationPort& port) : WebTestServer(port, Options{}) {}
    ~WebTestServer();

    bool Started() const { return m_server != nullptr; }
    int Port() const { return m_server ? m_server->Port() : 0; }
    std::string Url(const std::string& path) const;
    const std::string& CaFile() const { return m_caFile; }
    web::WebSite& Site() { return *m_site; }
    // Moves the clock of sessions and sign-in limits on.
    void Advance(std::chrono::seconds by);

    // A request to the server, trusting its certificate alone.
    HttpCall Request(const std::string& method, const std::string& path) const;
    // Signs in through the sign-in page; the answer.
    HttpAnswer SignIn(const std::string& user, const std::string& password) const;
    // Signs in with the right credentials; the "name=value" of the session cookie.
    std::string SessionCookie() const;
    // The token of a session.
    std::string TokenOf(const std::string& cookie) const;

    // The hash of kPassword, made once for all tests.
    static const std::string& PasswordHash();

  private:
    TempDir m_dir;
    std::string m_caFile;
    bool m_tls = true;
    std::atomic<int64_t> m_offsetSeconds{0};
    std::unique_ptr<web::WebSite> m_site;
    std::unique_ptr<web::HttpServer> m_server;
};

// A form field value, percent-encoded.
std::string FormEncode(const std::string& text);
