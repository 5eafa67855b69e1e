#include "MjpegHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "CameraTestFiles.h"
#include "SocketIo.h"

namespace {

std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) {
            out.push_back(kAlphabet[(v >> shift) & 63]);
        }
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The value of a header line, matched without regard to letter case; empty when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        const size_t colon = head.find(':', at);
        const size_t end = head.find("\r\n", at);
        if (colon == std::string::npos || end == std::string::npos || colon > end) {
            continue;
        }
        if (strncasecmp(head.c_str() + at, name.c_str(), name.size()) == 0 &&
            colon - at == name.size()) {
            size_t value = colon + 1;
            while (value < end && head[value] == ' ') {
                ++value;
            }
            return head.substr(value, end - value);
        }
    }
    return {};
}

}  // namespace

MjpegHttpServer::MjpegHttpServer(cv::Size size, double fps, int port, Behaviour behaviour)
    : m_size(size), m_fps(fps), m_behaviour(behaviour) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

MjpegHttpServer::~MjpegHttpServer() {
    Stop();
}

void MjpegHttpServer::Stop() {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

void MjpegHttpServer::SetColour(std::optional<cv::Scalar> colour) {
    std::lock_guard lock(m_mutex);
    m_colour = colour;
}

void MjpegHttpServer::RequireBasicAuth(const std::string& user, const std::string& password) {
    std::lock_guard lock(m_mutex);
    m_authorization = "Basic " + Base64(user + ":" + password);
}

bool MjpegHttpServer::Admits(const std::string& request) {
    std::lock_guard lock(m_mutex);
    return m_authorization.empty() || HeaderValue(request, "Authorization") == m_authorization;
}

void MjpegHttpServer::SetSize(cv::Size size) {
    std::lock_guard lock(m_mutex);
    m_size = size;
}

cv::Mat MjpegHttpServer::Frame(int index) {
    std::lock_guard lock(m_mutex);
    if (m_colour) {
        return cv::Mat(m_size, CV_8UC3, *m_colour);
    }
    return MakeTestFrame(m_size, index);
}

void MjpegHttpServer::Serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (!Readable(m_listener, 50)) {
            continue;
        }
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            Stream(stop, client);
            ::close(client);
            ++m_ended;
        }
    }
}

void MjpegHttpServer::Stream(std::stop_token stop, int client) {
    // Read the request head; its content does not matter.
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && Readable(client, 2000)) {
        const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return;
        }
        request.append(buffer, static_cast<size_t>(n));
    }
    if (!Admits(request)) {
        ++m_refused;
        const std::string refusal =
            "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n"
            "Content-Length: 0\r\n\r\n";
        SendAll(client, refusal.data(), refusal.size());
        return;
    }
    ++m_admitted;
    if (m_behaviour == Behaviour::kSilent) {
        while (!stop.stop_requested() && !Readable(client, 50)) {
        }
        return;
    }
    const std::string head =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
        "Cache-Control: no-cache\r\n\r\n";
    if (!SendAll(client, head.data(), head.size())) {
        return;
    }
    const auto period = std::chrono::duration<double>(1.0 / m_fps);
    for (int index = 0; !stop.stop_requested(); ++index) {
        std::this_thread::sleep_for(period);
        if (m_stalled.load()) {
            --index;
            continue;
        }
        std::vector<unsigned char> jpeg;
        {
            // OpenCV's JPEG encoder is one object for the whole process: servers side by side
            // take turns.
            static std::mutex encoder;
            std::lock_guard lock(encoder);
            cv::imencode(".jpg", Frame(index), jpeg);
        }
        if (m_behaviour == Behaviour::kGarbage) {
            std::fill(jpeg.begin(), jpeg.end(), static_cast<unsigned char>(index * 37));
        }
        const std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 std::to_string(jpeg.size()) + "\r\n\r\n";
        if (m_behaviour == Behaviour::kHalfFrame) {
            SendAll(client, part.data(), part.size());
            SendAll(client, jpeg.data(), jpeg.size() / 2);
            while (!stop.stop_requested() && !Readable(client, 50)) {
            }
            return;
        }
        if (!SendAll(client, part.data(), part.size()) ||
            !SendAll(client, jpeg.data(), jpeg.size()) || !SendAll(client, "\r\n", 2)) {
            return;
        }
        if (m_behaviour == Behaviour::kFramePerVisit) {
            return;
        }
    }
}
