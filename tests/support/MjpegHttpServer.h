#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

#include <opencv2/core/types.hpp>

// A small HTTP server on 127.0.0.1 sending an endless multipart MJPEG stream of test frames, as
// network cameras do. It can stall (keep the connection, send nothing) or stop altogether.
class MjpegHttpServer {
  public:
    MjpegHttpServer(cv::Size size, double fps);
    ~MjpegHttpServer();
    MjpegHttpServer(const MjpegHttpServer&) = delete;
    MjpegHttpServer& operator=(const MjpegHttpServer&) = delete;

    int port() const { return m_port; }
    // Keeps connections open but sends nothing more.
    void Stall() { m_stalled.store(true); }
    // Closes every connection and the listening socket.
    void Stop();

  private:
    void Serve(std::stop_token stop);
    void Stream(std::stop_token stop, int client);

    cv::Size m_size;
    double m_fps;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stalled{false};
    std::jthread m_thread;
};
