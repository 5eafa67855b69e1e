#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

#include "SocketIo.h"

namespace {

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer() {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

HttpTestServer::~HttpTestServer() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    for (int fd : m_held) {
        ::close(fd);
    }
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpTestServer::Route(const std::string& target, HttpReply reply) {
    std::lock_guard lock(m_mutex);
    m_routes[target] = std::move(reply);
}

std::vector<std::string> HttpTestServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool HttpTestServer::WaitForRequests(size_t n) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::seconds(30),
                              [&] { return m_requests.size() >= n; });
}

void HttpTestServer::Serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (!Readable(m_listener, 50)) {
            continue;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            Answer(client);
        }
    }
}

void HttpTestServer::Answer(int client) {
    // A client that stops reading must not hold the server.
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));

    std::string head;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos && Readable(client, 2000)) {
        const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            break;
        }
        head.append(buffer, static_cast<size_t>(n));
    }
    head = head.substr(0, head.find("\r\n\r\n"));
    const size_t firstSpace = head.find(' ');
    const size_t secondSpace = head.find(' ', firstSpace + 1);
    const std::string target = firstSpace == std::string::npos
                                   ? std::string()
                                   : head.substr(firstSpace + 1, secondSpace - firstSpace - 1);

    HttpReply reply{404, {}, {}, true, false};
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_routes.find(target); it != m_routes.end()) {
            reply = it->second;
        }
        m_requests.push_back(head);
        if (reply.silent) {
            m_held.push_back(client);
        }
    }
    m_arrived.notify_all();
    if (reply.silent) {
        return;
    }

    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                           "\r\nConnection: close\r\n";
    for (const std::string& line : reply.headers) {
        response += line + "\r\n";
    }
    if (reply.announceLength) {
        response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    response += "\r\n";
    if (SendAll(client, response)) {
        SendAll(client, reply.body);
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
}
