/*
 * Runs an HTTP or HTTPS server by wrapping libmicrohttpd. Start opens the listening socket itself,
 * builds the server object and then starts the library's daemon, which calls Access on a thread of
 * each connection. Access is called several times for one request: it gathers the body in a
 * RequestState, then builds an HttpRequest, runs the handler and passes its answer to Queue.
 * Completed frees the RequestState when the request ends, however it ends.
 */
#include "web/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/Text.h"
#include "web/Responses.h"
#include "web/WebLog.h"

namespace web {

namespace {

// TLS 1.2 and 1.3 only, as browsers ask.
constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// Scans in arrival order and returns the first match, so later duplicates are ignored. A field
// that is present but empty gives an empty string, not nullopt.
std::optional<std::string> Find(const Fields& fields, std::string_view name, bool anyCase) {
    for (const auto& [key, value] : fields) {
        if (anyCase ? platform::EqualsIgnoreCaseAscii(key, std::string(name).c_str())
                    : key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Gives the peer's address without its port, or "?" when there is none or it is of another family.
std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) {
        return "?";
    }
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        // The dual-stack socket reports IPv4 clients as IPv4-mapped IPv6 addresses, whose last
        // four bytes, 12 to 15, are the IPv4 address.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            // One address, one count, whichever socket it came through.
            ::inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        }
    } else {
        return "?";
    }
    return text;
}

ServerProblem Problem(ServerProblem::Kind kind, std::string detail) {
    return ServerProblem{kind, std::move(detail)};
}

// Binds and listens on the address and port; the socket, or none with the problem.
platform::UniqueFd Listen(const HttpServerConfig& config, ServerProblem& problem) {
    // Large enough for either family; the branches below fill it in as IPv4 or IPv6 and set length
    // to match, which bind needs.
    sockaddr_storage address{};
    socklen_t length = 0;
    bool dualStack = false;
    if (config.listen.empty()) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        in6->sin6_port = htons(static_cast<uint16_t>(config.port));
        length = sizeof(sockaddr_in6);
        // Remembers that no address was asked for: only then may the socket fall back to IPv4, and
        // only then is IPV6_V6ONLY turned off.
        dualStack = true;
    } else if (auto* in = reinterpret_cast<sockaddr_in*>(&address);
               ::inet_pton(AF_INET, config.listen.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(config.port));
        length = sizeof(sockaddr_in);
    } else if (auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
               ::inet_pton(AF_INET6, config.listen.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(config.port));
        length = sizeof(sockaddr_in6);
    } else {
        // Only numeric addresses get through inet_pton, so a host name ends here too; nothing is
        // looked up.
        problem = Problem(ServerProblem::kBadAddress, "not an address: " + config.listen);
        return {};
    }
    platform::UniqueFd fd(
        ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd && dualStack && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) {
        // A machine without IPv6: every IPv4 address instead.
        address = {};
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_ANY);
        in->sin_port = htons(static_cast<uint16_t>(config.port));
        length = sizeof(sockaddr_in);
        dualStack = false;
        fd = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    }
    if (!fd) {
        problem = Problem(ServerProblem::kOther, std::string("socket: ") + std::strerror(errno));
        return {};
    }
    // SO_REUSEADDR lets a restarted server bind its port again while connections of the previous
    // run still linger in TIME_WAIT.
    const int on = 1;
    const int off = 0;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The system's default may limit an IPv6 socket to IPv6, so this is cleared explicitly to take
    // IPv4 clients on the same socket.
    if (dualStack) {
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        // Saved at once, because building the text below may change errno before the kind is
        // chosen from it.
        const int error = errno;
        const std::string detail = std::string("bind: ") + std::strerror(error);
        problem = Problem(error == EADDRINUSE      ? ServerProblem::kPortInUse
                          : error == EACCES        ? ServerProblem::kPortDenied
                          : error == EADDRNOTAVAIL ? ServerProblem::kNoSuchAddress
                                                   : ServerProblem::kOther,
                          detail);
        return {};
    }
    if (::listen(fd.get(), 64) != 0) {
        problem = Problem(ServerProblem::kOther, std::string("listen: ") + std::strerror(errno));
        return {};
    }
    return fd;
}

// Reads the port back from the socket, since a configured port of 0 lets the system choose one.
// Returns 0 when the socket cannot be asked. Listen makes only IPv4 and IPv6 sockets, so whatever
// is not IPv4 is read as IPv6.
int BoundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

// What one request gathers between the calls the library makes for it.
struct RequestState {
    // Grows piece by piece up to maxBody, then is moved into the HttpRequest.
    std::string body;
    bool tooLarge = false;
};

// The library calls this once for each header, query argument or cookie, with cls pointing at the
// Fields to fill. A query argument without "=" has a null value and is stored as empty. MHD_YES
// asks for the next pair.
MHD_Result Collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<Fields*>(cls)->emplace_back(key != nullptr ? key : "",
                                            value != nullptr ? value : "");
    return MHD_YES;
}

// Formats one library message, cut to 511 characters, and strips its line ends because qCDebug
// ends the line itself.
void LogFromLibrary(void*, const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // A browser that gives up a connection, a plain request to the TLS port: routine.
    qCDebug(lcWeb) << "server:" << text.c_str();
}

// Turns an HttpResponse into a library response and queues it. The response is taken by value
// because it may own an open file, which must pass to the library exactly once. Returning MHD_NO
// makes the library close the connection.
MHD_Result Queue(MHD_Connection* connection, HttpResponse response) {
    MHD_Response* r = nullptr;
    if (response.file) {
        r = MHD_create_response_from_fd64(response.fileSize, response.file.get());
        // Ownership moves only on success; otherwise the UniqueFd still closes the file when this
        // function returns.
        if (r != nullptr) {
            response.file.release();  // the library closes it
        }
    } else {
        // MUST_COPY is needed because the body dies with this function, while the library sends it
        // later.
        r = MHD_create_response_from_buffer(response.body.size(), response.body.data(),
                                            MHD_RESPMEM_MUST_COPY);
    }
    if (r == nullptr) {
        return MHD_NO;
    }
    if (!response.contentType.empty()) {
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    }
    for (const auto& [name, value] : response.headers) {
        MHD_add_response_header(r, name.c_str(), value.c_str());
    }
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
    // Drops only this function's reference; a queued response stays alive until the library has
    // sent it.
    MHD_destroy_response(r);
    return queued;
}

// Answers for Access without going through the handler, so it adds the security headers itself.
// "Connection: close" is there because the rest of the body is left unread and the connection
// cannot carry another request.
HttpResponse TooLarge() {
    HttpResponse response;
    response.status = 413;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "request too large\n";
    response.headers.emplace_back("Connection", "close");
    AddSecurityHeaders(response);
    return response;
}

}  // namespace

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
    return Find(headers, name, true);
}

std::optional<std::string> HttpRequest::Query(std::string_view name) const {
    return Find(query, name, false);
}

std::optional<std::string> HttpRequest::Cookie(std::string_view name) const {
    return Find(cookies, name, false);
}

// Owns the library's daemon. MHD_stop_daemon returns only after the connection threads have ended,
// and m_daemon is the last member of HttpServer, so it is destroyed first, while the handler and
// configuration those threads use still exist.
struct HttpServer::Daemon {
    MHD_Daemon* daemon = nullptr;
    ~Daemon() {
        if (daemon != nullptr) {
            MHD_stop_daemon(daemon);
        }
    }

    // The library calls this first with a null context once the headers are read, then for each
    // piece of the body with *uploadSize set, and last with *uploadSize at 0, when the answer is
    // due. The context pointer carries the RequestState from call to call.
    static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char* uploadData,
                             size_t* uploadSize, void** context) {
        auto* server = static_cast<HttpServer*>(cls);
        auto* state = static_cast<RequestState*>(*context);
        if (state == nullptr) {
            state = new RequestState;
            *context = state;
            const char* length =
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
            // Refuses by the announced length before any body is read: with the default limit of
            // 16384, a Content-Length of 20000 gets a 413 and 16384 goes on. A number too big for
            // strtoull becomes its largest value and is refused as well.
            if (length != nullptr &&
                std::strtoull(length, nullptr, 10) > server->m_config.maxBody) {
                state->tooLarge = true;
                return Queue(connection, TooLarge());
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            // Also covers chunked bodies, which announce no length. The sum is checked before
            // appending, so the kept body never exceeds maxBody.
            if (state->body.size() + *uploadSize > server->m_config.maxBody) {
                state->tooLarge = true;
                state->body.clear();
                return MHD_NO;  // a body that never ends is not read to its end
            }
            // Setting *uploadSize to 0 afterwards tells the library that the whole piece was used;
            // what is left over would be offered again.
            state->body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (state->tooLarge) {
            return Queue(connection, TooLarge());
        }
        // The body is complete here. The handler gets copies of the library's strings, and the
        // state's body is moved since no later call needs it.
        HttpRequest request;
        request.method = method != nullptr ? method : "";
        request.path = url != nullptr ? url : "";
        request.body = std::move(state->body);
        request.tls = server->m_tls;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &Collect, &request.headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &Collect, &request.query);
        MHD_get_connection_values(connection, MHD_COOKIE_KIND, &Collect, &request.cookies);
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        request.client = AddressText(info != nullptr ? info->client_addr : nullptr);
        return Queue(connection, server->m_handler(request));
    }

    // Runs for aborted requests too, so a RequestState left by a broken upload is freed here.
    // Deleting a null context does nothing.
    static void Completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        delete static_cast<RequestState*>(*context);
        *context = nullptr;
    }
};

HttpServer::HttpServer(const HttpServerConfig& config, HttpHandler handler)
    : m_config(config), m_handler(std::move(handler)), m_tls(config.tls.has_value()) {}

HttpServer::~HttpServer() = default;

std::unique_ptr<HttpServer> HttpServer::Start(const HttpServerConfig& config, HttpHandler handler,
                                              ServerProblem& problem) {
    problem = {};
    // Binding here rather than in the library keeps errno at hand, so the caller learns whether
    // the port is taken, denied or the address is not this machine's.
    platform::UniqueFd listener = Listen(config, problem);
    if (!listener) {
        return nullptr;
    }
    // Created before the daemon because Access receives its raw pointer and may run as soon as the
    // daemon starts. The port is set before that for the same reason.
    std::unique_ptr<HttpServer> server(new HttpServer(config, std::move(handler)));
    server->m_port = BoundPort(listener.get());

    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, listener.get(), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(config.maxConnections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(config.maxPerAddress), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(config.idleTimeoutSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(config.connectionMemory),
         nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Daemon::Completed), nullptr},
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&LogFromLibrary), nullptr},
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
    };
    // One internal thread waits for connections and gives each its own thread, so a handler that
    // blocks delays only its own client.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                     MHD_USE_POLL | MHD_USE_ERROR_LOG;
    // The library keeps pointers to the certificate and key: the server's own copy.
    const std::optional<TlsMaterial>& tls = server->m_config.tls;
    // The pointers must come from server->m_config, not from the config argument, which the caller
    // may destroy once Start returns.
    if (tls) {
        flags |= MHD_USE_TLS;
        options.push_back(
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(tls->certificatePem.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(tls->keyPem.c_str())});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)});
    }
    // Ends the array; the library reads entries until it meets this one.
    options.push_back({MHD_OPTION_END, 0, nullptr});

    auto daemon = std::make_unique<Daemon>();
    // The port argument of 0 has no effect, since the listening socket is supplied as an option.
    // The null policy accepts every client address.
    daemon->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Daemon::Access, server.get(),
                                      MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (daemon->daemon == nullptr) {
        problem = Problem(ServerProblem::kOther, config.tls ? "the server did not start (TLS)"
                                                            : "the server did not start");
        return nullptr;
    }
    listener.release();  // the library closes it when it stops
    server->m_daemon = std::move(daemon);
    return server;
}

}  // namespace web
