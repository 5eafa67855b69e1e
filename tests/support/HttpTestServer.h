#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"

// How the server answers one request target.
struct HttpReply {
    int status = 200;
    std::string body;
    // Extra header lines without the line break, e.g. "Location: /next".
    std::vector<std::string> headers;
    // False: no Content-Length; the body ends when the connection closes.
    bool announceLength = true;
    // Accept the request and never answer (the connection stays open until the server stops).
    bool silent = false;
};

// A small HTTP/1.1 server on 127.0.0.1, one connection at a time, answering each request target
// (the path, or the whole address when asked as a proxy) from a table; 404 for anything else.
class HttpTestServer {
  public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path) const;
    void Route(const std::string& target, HttpReply reply);

    // The head of every request so far (request line and header lines).
    std::vector<std::string> Requests() const;
    // Waits (bounded) until at least n requests have come in.
    bool WaitForRequests(size_t n);

  private:
    void Serve(std::stop_token stop);
    void Answer(int client);

    int m_listener = -1;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<std::string, HttpReply> m_routes;
    std::vector<std::string> m_requests;
    std::vector<int> m_held;  // connections of silent replies
    std::jthread m_thread;
};

// Requests to 127.0.0.1 must reach the test server, whatever proxies the machine has.
inline void ClearProxyVariables(testsupport::ScopedEnv& env) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        env.Unset(name);
    }
}
