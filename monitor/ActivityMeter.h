#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "monitor/RecordDb.h"

// Where a meter's finished seconds go. Put is called on the camera's thread and must not wait.
class ActivitySink {
  public:
    virtual ~ActivitySink() = default;
    virtual void Put(const ActivitySecond& second) = 0;
};

// Measures one recording's activity second by second: how much the picture changes between
// consecutive frames (on an 80 x 60 grey copy, blurred a little against sensor noise) and the
// most faces the marking reported within the second. Seconds count from the recording's start
// (its first frame, unless given) and every second of the recording gets its row: one in which
// no frame came (a slow or lost camera, the recording showing the last picture) is still, with
// no face. Used by one camera thread; each finished second goes to the sink.
class ActivityMeter {
  public:
    ActivityMeter(int64_t videoId, ActivitySink& sink,
                  std::optional<std::chrono::steady_clock::time_point> start = std::nullopt);
    ActivityMeter(const ActivityMeter&) = delete;
    ActivityMeter& operator=(const ActivityMeter&) = delete;

    // A frame the camera delivered (8-bit BGR, before any label or circle is drawn) and the face
    // count of the camera's newest search, at `now`.
    void Add(const cv::Mat& cleanBgrFrame, int faces, std::chrono::steady_clock::time_point now);
    // The recording's first picture, whatever it shows, was taken at `now`: its seconds count
    // from there, unless they already count from its start or a frame.
    void Begin(std::chrono::steady_clock::time_point now);
    // Time has gone on without a frame: hands over the seconds that have ended by `now`.
    void Advance(std::chrono::steady_clock::time_point now);
    // The recording closed at `end`: hands over every second up to its end. Later calls do
    // nothing.
    void Finish(std::chrono::steady_clock::time_point end);

    int64_t VideoId() const { return m_videoId; }

  private:
    // The second `now` lies in; the seconds before it that are over go to the sink.
    void Reach(std::chrono::steady_clock::time_point now);
    void Emit();

    int64_t m_videoId;
    ActivitySink& m_sink;
    bool m_started = false;
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_first;
    int64_t m_second = 0;    // the second under way
    double m_motionSum = 0;  // over the differences within it
    int m_differences = 0;
    int m_faces = 0;
    cv::Mat m_grey;                   // the frame at 80 x 60
    std::vector<uint8_t> m_columnOf;  // the column of each sampled pixel of a row
    cv::Mat m_previous;               // blurred grey of the previous frame
    cv::Mat m_current;
    cv::Mat m_difference;
};
