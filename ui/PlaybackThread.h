#pragma once

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <opencv2/core/mat.hpp>

class RecordingDecoder;

// One picture of the recording being played.
struct PlaybackFrame {
    QImage image;  // empty when only the state changed
    double time = 0;
    double duration = 0;
    bool playing = false;
    bool atEnd = false;   // nothing more has been written yet
    bool failed = false;  // the file could not be read, or its pictures are refused
    QString problem;      // what the picture says instead, when failed; the usual text when empty
};

// Decodes the recording being played on a thread of its own, so the window never waits for a
// file. Commands only note what is wanted; the thread acts on the newest of each kind.
class PlaybackThread {
  public:
    // Called on the playback thread with each picture to show.
    using FrameReady = std::function<void(PlaybackFrame)>;

    explicit PlaybackThread(FrameReady ready);
    ~PlaybackThread();
    PlaybackThread(const PlaybackThread&) = delete;
    PlaybackThread& operator=(const PlaybackThread&) = delete;

    // Opens a file and shows its first picture, paused. An empty path closes the file.
    void Open(const std::string& path);
    void SeekTo(double seconds);
    // A frame forward (+1) or back (-1); pauses.
    void Step(int direction);
    void SetPlaying(bool playing);
    void SetSpeed(int speed);

  private:
    struct Wanted {
        std::optional<std::string> open;
        std::optional<double> seek;
        int step = 0;
        std::optional<bool> playing;
        int speed = 1;
    };

    void Run(std::stop_token stop);
    void Deliver(const cv::Mat& bgr, double time, bool atEnd, bool failed = false);
    // The decoder cannot go on: says why instead of a picture, and lets go of the file.
    void DeliverProblem();
    void Seek(double seconds);
    void PlayOn();

    FrameReady m_ready;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    Wanted m_wanted;         // guarded by m_mutex
    bool m_pending = false;  // guarded by m_mutex

    // The playback thread's own.
    std::unique_ptr<RecordingDecoder> m_decoder;
    double m_shown = 0;  // time of the frame on screen
    bool m_playing = false;
    int m_speed = 1;
    bool m_atEnd = false;
    double m_anchorMedia = 0;
    std::chrono::steady_clock::time_point m_anchorWall;

    std::jthread m_thread;  // last: stops before the state it uses goes away
};
