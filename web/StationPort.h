#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/UniqueFd.h"

namespace web {

// Where a camera of the running monitoring stands.
enum class CameraState {
    kWaiting,    // not open yet, or being tried again: no picture so far
    kRecording,  // delivering and recording
    kLiveOnly,   // delivering, but its recording stopped (the disk)
    kLost,       // stopped delivering; brought back in the background
};

struct CameraStatus {
    std::string name;
    CameraState state = CameraState::kWaiting;
};

struct StationStatus {
    bool monitoring = false;
    std::vector<CameraStatus> cameras;  // in the run's order; empty while idle
    std::optional<uint64_t> freeBytes;  // of the save folder's file system
    std::string segmentStart;           // "YYYY-MM-DD HH:MM:SS" while monitoring
    int segmentHours = 0;               // 0: one endless segment
    std::string notice;                 // what the window's status says, when it warns
};

// A stretch of seconds in which something happened.
struct ActivitySpan {
    int start = 0;  // seconds from the recording's start
    int seconds = 0;
};

// Bars of a recording's activity strip at most.
inline constexpr int kStripBars = 200;

struct RecordingInfo {
    int64_t id = 0;
    int camera = 0;          // the n of "#n"; 0 when unknown
    std::string cameraName;  // the name it was recorded under; empty when unknown
    std::string startTime;   // "HH:MM:SS" of the day; empty when unknown
    double seconds = 0;      // the length
    int64_t bytes = -1;      // -1 when the file is missing
    // The activity strip, at most kStripBars bars across the recording, each the most percent
    // of the picture changed and faces of the seconds it covers.
    std::vector<float> motion;
    std::vector<int> faces;
    std::vector<ActivitySpan> events;
};

struct PhotoInfo {
    std::string id;  // letters, digits and '-' only
    int camera = 0;
    std::string time;  // "HH:MM:SS"
    int64_t bytes = 0;
};

// A file opened for sending.
struct OpenedFile {
    platform::UniqueFd fd;
    uint64_t size = 0;
    std::string name;  // offered to the browser; letters, digits, ' ', '#', '(', ')', '.', '-', '_'
};

enum class PictureResult {
    kNewer,  // a newer picture, handed out
    kSame,   // none newer than the one asked after
    kNone,   // no such camera now, or no picture from it yet
};

enum class CommandResult {
    kAccepted,       // handed to the station, as the toolbar's button would
    kNotMonitoring,  // nothing to stop or photograph
    kAlreadyRunning,
    kBusy,  // the station is in the middle of something (choosing cameras, shutting down)
};

// What the web page sees of the station and may ask of it. Called from the server's threads,
// many at once; an implementation answers without waiting on a camera, the window or the disk
// for long.
class StationPort {
  public:
    virtual ~StationPort() = default;

    virtual StationStatus Status() = 0;
    // Camera `camera`'s newest picture (BGR or BGRA, any size) when it is newer than `after`
    // (0 for any), with its number.
    virtual PictureResult Picture(int camera, uint64_t after, cv::Mat& picture,
                                  uint64_t& serial) = 0;

    // Days with recordings ("YYYY-MM-DD"), newest first.
    virtual std::vector<std::string> Days() = 0;
    virtual std::vector<RecordingInfo> Recordings(const std::string& day) = 0;
    // The recording's picture at `seconds` from its start; none for an unknown id or a file
    // that cannot be read.
    virtual std::optional<cv::Mat> RecordingFrame(int64_t id, double seconds) = 0;
    // The recording's file, found by its id in the recordings database; none otherwise.
    virtual std::optional<OpenedFile> OpenRecording(int64_t id) = 0;

    virtual std::vector<PhotoInfo> Photos(const std::string& day) = 0;
    virtual std::optional<OpenedFile> OpenPhoto(const std::string& id) = 0;

    virtual CommandResult Start() = 0;
    virtual CommandResult Stop() = 0;
    virtual CommandResult TakePhotos() = 0;
};

}  // namespace web
