#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <opencv2/core/types.hpp>

// A small HTTP server on 127.0.0.1 sending an endless multipart MJPEG stream of test frames, as
// network cameras do. It can stall (keep the connection, send nothing), misbehave in the ways
// servers do, or stop altogether.
class MjpegHttpServer {
  public:
    enum class Behaviour {
        kStream,         // frame after frame
        kSilent,         // accepts and never answers
        kHalfFrame,      // answers, sends half a frame and stalls
        kGarbage,        // answers with bytes that are no picture
        kFramePerVisit,  // one frame, then closes the connection
    };

    // Port 0 picks a free one; a given port is taken again after a stop.
    MjpegHttpServer(cv::Size size, double fps, int port = 0,
                    Behaviour behaviour = Behaviour::kStream);
    ~MjpegHttpServer();
    MjpegHttpServer(const MjpegHttpServer&) = delete;
    MjpegHttpServer& operator=(const MjpegHttpServer&) = delete;

    int port() const { return m_port; }
    // Keeps connections open but sends nothing more.
    void Stall() { m_stalled.store(true); }
    // Frames of one strong colour from now on, told apart from a greyed picture at a glance.
    void SetColour(std::optional<cv::Scalar> colour);
    // The size of the frames sent from now on.
    void SetSize(cv::Size size);
    // From now on a request gets the stream only with HTTP Basic authentication of this user
    // name and password; any other gets 401 with a Basic challenge, as cameras answer.
    void RequireBasicAuth(const std::string& user, const std::string& password);
    // Requests answered with the stream, and those refused for their credentials.
    int Admitted() const { return m_admitted.load(); }
    int Refused() const { return m_refused.load(); }
    // Connections that have ended, by either side.
    int Ended() const { return m_ended.load(); }
    // Closes every connection and the listening socket.
    void Stop();

  private:
    void Serve(std::stop_token stop);
    void Stream(std::stop_token stop, int client);

    cv::Mat Frame(int index);
    // Whether the request head may have the stream.
    bool Admits(const std::string& request);

    std::mutex m_mutex;
    cv::Size m_size;                     // guarded by m_mutex
    std::optional<cv::Scalar> m_colour;  // guarded by m_mutex
    std::string m_authorization;         // guarded by m_mutex; the header value wanted, or empty
    std::atomic<int> m_admitted{0};
    std::atomic<int> m_refused{0};
    std::atomic<int> m_ended{0};
    double m_fps;
    Behaviour m_behaviour;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stalled{false};
    std::jthread m_thread;
};
