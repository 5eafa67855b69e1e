#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include <opencv2/core/mat.hpp>

class CCameraDS;

// How a reader brings a lost camera back.
struct RecoveryTiming {
    // A camera that delivers nothing for this long is closed and opened again, even when it
    // does not say it is lost (a server that stalls, a device that stops sending).
    std::chrono::milliseconds stallLimit{5000};
    // Pauses between attempts to open it again: network sources wait longer after each failed
    // attempt, up to the longest pause; devices and files are looked for at the first pause.
    std::chrono::milliseconds firstPause{1000};
    std::chrono::milliseconds longestPause{30000};
};

// Grabs one camera's frames on a thread of its own, one grab per request, so that a capture pass
// asks every camera at once and waits for the slowest instead of for each in turn. A camera whose
// last grab brought nothing is down: passes stop waiting for it while its thread keeps trying;
// a lost camera is closed and opened again in the background until it comes back. Frames are
// delivered at the size the session records, whatever size the camera comes back with.
class CameraReader {
  public:
    CameraReader(CCameraDS& camera, cv::Size size, std::string name, RecoveryTiming timing = {});
    ~CameraReader();
    CameraReader(const CameraReader&) = delete;
    CameraReader& operator=(const CameraReader&) = delete;

    // Starts a grab unless one is under way or the camera is down.
    void Request();
    // The frame of the last request, swapped into `frame`. Waits while the grab of a camera that
    // is up is under way (a grab is bounded by the camera's own wait); never waits for a camera
    // that is down. False when there is no new frame.
    bool Take(cv::Mat& frame);
    bool IsDown() const;
    // How often the camera was opened again.
    int Reopens() const { return m_reopens.load(); }

  private:
    void Run(std::stop_token stop);
    void Recover(std::stop_token stop, std::unique_lock<std::mutex>& lock);

    CCameraDS& m_camera;
    const cv::Size m_size;
    const std::string m_name;
    const RecoveryTiming m_timing;
    std::atomic<int> m_reopens{0};
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_requested = false;                           // guarded by m_mutex
    bool m_busy = false;                                // guarded by m_mutex
    bool m_down = false;                                // guarded by m_mutex
    bool m_hasFrame = false;                            // guarded by m_mutex
    cv::Mat m_ready;                                    // guarded by m_mutex
    cv::Mat m_grabbed;                                  // the reader thread's own
    std::chrono::steady_clock::time_point m_downSince;  // the reader thread's own
    std::jthread m_thread;  // last: stops before the state it uses goes away
};
