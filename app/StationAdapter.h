#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recordings/RecordingsLibrary.h"
#include "web/StationPort.h"

class ActivityTrack;
class MonitorRun;
struct RecordingEntry;

// How a run is started without anybody at the station: the cameras the settings name. The
// window knows whether it can start now (not while it chooses cameras or shuts down).
struct UnattendedStart {
    std::function<bool()> possible;
    std::function<bool(const char* source)> start;
};

// The station as the web page sees it, through what the window uses too: the monitoring run
// (its state, cameras, cells' pictures and requests) and the recordings library. What belongs
// to the window's thread is copied there a few times a second (pictures only while somebody
// watches); the server's threads read the copies and hand commands to the window's thread, as
// the toolbar's buttons would.
class StationAdapter : public QObject, public web::StationPort {
    Q_OBJECT

  public:
    StationAdapter(MonitorRun& run, RecordingsLibrary library, UnattendedStart start);
    ~StationAdapter() override;

    // Ends the waits of the server's threads; called before the server stops.
    void Close();

    web::StationStatus Status() override;
    web::PictureResult Picture(int camera, uint64_t after, cv::Mat& picture,
                               uint64_t& serial) override;
    std::vector<std::string> Days() override;
    std::vector<web::RecordingInfo> Recordings(const std::string& day) override;
    std::optional<cv::Mat> RecordingFrame(int64_t id, double seconds) override;
    std::optional<web::OpenedFile> OpenRecording(int64_t id) override;
    std::vector<web::PhotoInfo> Photos(const std::string& day) override;
    std::optional<web::OpenedFile> OpenPhoto(const std::string& id) override;
    web::CommandResult Start() override;
    web::CommandResult Stop() override;
    web::CommandResult TakePhotos() override;

  private:
    // What the window's thread copied last.
    struct Snapshot {
        bool monitoring = false;
        bool canStart = false;
        std::vector<web::CameraStatus> cameras;
        std::string saveFolder;
        std::string segmentStart;
        int segmentHours = 0;
        std::string notice;
    };
    struct CellPicture {
        cv::Mat image;  // never changed once published
        uint64_t serial = 0;
        std::chrono::steady_clock::time_point at;
    };

    void Tick();  // on the window's thread
    void CopyPictures(std::chrono::steady_clock::time_point now);
    // The path of a recording by its id in the database; empty for none.
    std::string RecordingPath(int64_t id);
    // What the list shows of one recording: kept while its file is finished and unchanged (its
    // activity no longer changes), else read from the database and the file.
    web::RecordingInfo Describe(const RecordingEntry& entry,
                                std::shared_ptr<const ActivityTrack>& track);
    Snapshot Copy() const;

    MonitorRun& m_run;
    RecordingsLibrary m_library;
    UnattendedStart m_start;
    QTimer m_timer;
    std::atomic<int64_t> m_wantedUntil{0};  // steady-clock milliseconds

    mutable std::mutex m_mutex;
    std::condition_variable m_pictureCame;
    Snapshot m_snapshot;                  // guarded by m_mutex
    std::vector<CellPicture> m_pictures;  // guarded by m_mutex
    uint64_t m_serial = 0;                // guarded by m_mutex
    bool m_closed = false;                // guarded by m_mutex

    struct Described {
        std::string path;
        int64_t bytes = -1;
        web::RecordingInfo info;
        std::shared_ptr<const ActivityTrack> track;
    };
    std::mutex m_describedMutex;
    std::map<int64_t, Described> m_described;  // by id; guarded by m_describedMutex
};
