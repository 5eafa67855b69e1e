#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include <opencv2/core/mat.hpp>

class CCameraDS;

// Grabs one camera's frames on a thread of its own, one grab per request, so that a capture pass
// asks every camera at once and waits for the slowest instead of for each in turn. A camera whose
// last grab brought nothing is down: passes stop waiting for it while its thread keeps grabbing,
// and its next frame is handed out as soon as it comes.
class CameraReader {
  public:
    explicit CameraReader(CCameraDS& camera);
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

  private:
    void Run(std::stop_token stop);

    CCameraDS& m_camera;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_requested = false;  // guarded by m_mutex
    bool m_busy = false;       // guarded by m_mutex
    bool m_down = false;       // guarded by m_mutex
    bool m_hasFrame = false;   // guarded by m_mutex
    cv::Mat m_ready;           // guarded by m_mutex
    cv::Mat m_grabbed;         // the reader thread's own
    std::jthread m_thread;     // last: stops before the state it uses goes away
};
