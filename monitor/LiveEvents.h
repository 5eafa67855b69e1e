#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

#include "monitor/ActivityMeter.h"
#include "platform/Clock.h"
#include "recordings/ActivityTrack.h"

// An event that has just begun on a camera, as the recorder measured it.
struct LiveEvent {
    int device = -1;
    std::string camera;     // the name it is shown with
    int64_t videoId = 0;    // the recording it began in
    int64_t second = 0;     // its first second there
    platform::WallTime at;  // when that second began
    double changed = 0;     // percent of the picture that changed in it
    int faces = 0;
    cv::Mat picture;  // the busiest picture of that second, small, BGR; empty when none was kept
};

// What the cameras of a monitoring run and the window share about events as they happen: the
// rule, the cameras someone wants to hear of, and who hears. Safe between threads.
class LiveEvents {
  public:
    // Called on a camera's thread; must not wait.
    using Listener = std::function<void(LiveEvent)>;

    explicit LiveEvents(Listener listener, EventRule rule = {});

    void SetRule(const EventRule& rule);
    EventRule Rule() const;
    // Only for a watched camera is the picture of an event's second kept.
    void SetWatched(int device, bool watched);
    bool Watched(int device) const;
    void Tell(LiveEvent event) const;

  private:
    mutable std::mutex m_mutex;
    EventRule m_rule;                    // guarded by m_mutex
    std::atomic<uint64_t> m_watched{0};  // a bit per device, devices 0 to 63
    Listener m_listener;
};

// One camera's seconds on their way to the recordings database, watched on the way for the
// start of an event: a second that counts as one after more than a few still seconds. Events
// run on across the camera's files. Used on the camera's thread.
class CameraEventFeed : public ActivitySink {
  public:
    CameraEventFeed(ActivitySink* store, LiveEvents* events, int device, std::string camera);

    void Put(const ActivitySecond& second) override;
    // The recording whose seconds come next began at `start`.
    void StartRecording(int64_t videoId, platform::WallTime start);
    // A frame (8-bit BGR, clean) that changed as `change` says: kept, small, as its second's
    // picture when it is the busiest so far and somebody watches the camera.
    void Offer(const FrameChange& change, const cv::Mat& frame);
    // Whether a frame that changed as `change` says would be kept: a camera makes the BGR
    // picture only then.
    bool Wants(const FrameChange& change) const;
    // The size a frame of `frame` size is kept at.
    static cv::Size PictureSize(cv::Size frame);

  private:
    ActivitySink* m_store;
    LiveEvents* m_events;
    const int m_device;
    const std::string m_camera;
    int64_t m_videoId = 0;
    platform::WallTime m_start;
    std::optional<platform::WallTime> m_lastActiveEnd;
    double m_bestChange = -1;
    cv::Mat m_picture;
};
