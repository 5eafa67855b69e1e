#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/UniqueFd.h"
#include "web/Certificate.h"

namespace web {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One request as the server read it; its size is bounded before it reaches a handler.
struct HttpRequest {
    std::string method;
    std::string path;  // without the query
    Fields headers;
    Fields query;
    Fields cookies;
    std::string body;
    std::string client;  // the peer's address
    bool tls = false;

    // The first field of that name; header names in any letter case.
    std::optional<std::string> Header(std::string_view name) const;
    std::optional<std::string> Query(std::string_view name) const;
    std::optional<std::string> Cookie(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    Fields headers;
    // When open, the body is this file's first fileSize bytes instead.
    platform::UniqueFd file;
    uint64_t fileSize = 0;
};

// Called on the connection's own thread, for many connections at once.
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpServerConfig {
    std::string listen;  // an address of this machine; empty for all of them
    int port = 0;        // 0 takes any free port
    std::optional<TlsMaterial> tls;
    std::size_t maxBody = 16 * 1024;
    unsigned maxConnections = 64;
    unsigned maxPerAddress = 32;
    unsigned idleTimeoutSeconds = 30;
    std::size_t connectionMemory = 32 * 1024;  // bounds the request line and headers
};

// Why the server could not start.
struct ServerProblem {
    enum Kind { kNone, kBadAddress, kPortInUse, kPortDenied, kNoSuchAddress, kOther } kind = kNone;
    std::string detail;  // for the log
};

// An HTTP(S) server on libmicrohttpd: one thread per connection, bounded connections, request
// sizes and idle time. Strict about the requests it takes.
class HttpServer {
  public:
    static std::unique_ptr<HttpServer> Start(const HttpServerConfig& config, HttpHandler handler,
                                             ServerProblem& problem);
    // Stops taking connections, closes the open ones and waits for their threads.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const { return m_port; }
    bool Tls() const { return m_tls; }
    const HttpServerConfig& Config() const { return m_config; }

    struct Daemon;

  private:
    HttpServer(const HttpServerConfig& config, HttpHandler handler);

    const HttpServerConfig m_config;
    const HttpHandler m_handler;
    int m_port = 0;
    bool m_tls = false;
    std::unique_ptr<Daemon> m_daemon;
};

}  // namespace web
