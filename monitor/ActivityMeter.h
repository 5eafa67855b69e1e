#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "monitor/ChangeDetector.h"
#include "recordings/RecordDb.h"

// Where a meter's finished seconds go. Put is called on the camera's thread and must not wait.
class ActivitySink {
  public:
    virtual ~ActivitySink() = default;
    virtual void Put(const ActivitySecond& second) = 0;
};

// Measures a camera's recordings second by second: the share of the picture that changed beyond
// the camera's own noise (on an 80 x 60 grey copy, see ChangeDetector), the mean change between
// consecutive frames, and the most faces the marking reported within the second. Seconds count
// from the recording's start (its first frame, unless given) and every second of the recording
// gets its row: one in which no frame came (a slow or lost camera, the recording showing the
// last picture) is still, with no face. The still scene and the noise it learned carry over from
// one recording of the camera to its next. Used by one camera thread; each finished second goes
// to the sink.
class ActivityMeter {
  public:
    // The size of the grey copy it measures.
    static constexpr int kMeasuredWidth = 80;
    static constexpr int kMeasuredHeight = 60;

    ActivityMeter(int64_t videoId, ActivitySink& sink,
                  std::optional<std::chrono::steady_clock::time_point> start = std::nullopt);
    ActivityMeter(const ActivityMeter&) = delete;
    ActivityMeter& operator=(const ActivityMeter&) = delete;

    // A frame's grey levels as the camera delivered it, before any label or circle is drawn:
    // 8-bit, one channel, any size and row stride (a luma plane, or the grey of a colour
    // frame), and the face count of the camera's newest search, at `now`. Returns what the
    // frame changed.
    FrameChange Add(const cv::Mat& grey, int faces, std::chrono::steady_clock::time_point now);
    // The recording's first picture, whatever it shows, was taken at `now`: its seconds count
    // from there, unless they already count from its start or a frame.
    void Begin(std::chrono::steady_clock::time_point now);
    // Time has gone on without a frame: hands over the seconds that have ended by `now`.
    void Advance(std::chrono::steady_clock::time_point now);
    // The recording closed at `end`: hands over every second up to its end. Later calls do
    // nothing until Restart.
    void Finish(std::chrono::steady_clock::time_point end);
    // The camera's next recording: its seconds count from `start` (or its first frame), under
    // its own id. What the meter learned of the scene stays.
    void Restart(int64_t videoId,
                 std::optional<std::chrono::steady_clock::time_point> start = std::nullopt);

    int64_t VideoId() const { return m_videoId; }
    const ChangeDetector& Detector() const { return m_detector; }

  private:
    // The second `now` lies in; the seconds before it that are over go to the sink.
    void Reach(std::chrono::steady_clock::time_point now);
    void Emit();

    int64_t m_videoId;
    ActivitySink& m_sink;
    bool m_started = false;
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_first;
    int64_t m_second = 0;     // the second under way
    double m_motionSum = 0;   // over the frames within it
    double m_changedSum = 0;  // over the frames within it
    int m_measured = 0;
    int m_faces = 0;
    ChangeDetector m_detector;
    std::optional<std::chrono::steady_clock::time_point> m_lastFrame;
    cv::Mat m_small;                  // the frame at 80 x 60
    std::vector<uint8_t> m_columnOf;  // the column of each sampled pixel of a row
};
