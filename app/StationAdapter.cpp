#include "app/StationAdapter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QImage>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "monitor/MonitorControl.h"
#include "monitor/MonitorRun.h"
#include "monitor/SaveDrive.h"
#include "platform/Clock.h"
#include "recordings/ActivityTrack.h"
#include "recordings/PhotoCatalog.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingCatalog.h"
#include "recordings/RecordingDay.h"
#include "recordings/RecordingDecoder.h"
#include "recordings/RecordingsLibrary.h"
#include "shell/EventSettings.h"
#include "shell/MessageIds.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pictures are copied this often while somebody watches, and for this long after the last look.
constexpr auto kTick = 200ms;
constexpr auto kWatchedFor = 3s;
// A viewer waits at most this long for a picture fresher than this.
constexpr auto kPictureWait = 500ms;
constexpr auto kFresh = 400ms;
// Finished recordings described at most; a day of eight cameras in hour files is 192.
constexpr size_t kMaxDescribed = 4096;

// What a strip's bar shows of a second: the percent of the picture changed; a second of an
// older version, which knows only the frame-to-frame change, as the share its event threshold
// stood for.
float StripValue(const ActivityTrack::Second& second) {
    if (second.changed >= 0) {
        return second.changed;
    }
    return second.motion * static_cast<float>(kDefaultEventThreshold / kOlderEventMotion);
}

int64_t Milliseconds(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

web::CameraState StateOf(CameraRunState state) {
    switch (state) {
        case CameraRunState::kRecording:
            return web::CameraState::kRecording;
        case CameraRunState::kLiveOnly:
            return web::CameraState::kLiveOnly;
        case CameraRunState::kLost:
            return web::CameraState::kLost;
        default:
            return web::CameraState::kWaiting;
    }
}

// A regular file opened for reading; none for anything else.
std::optional<web::OpenedFile> OpenRegular(int folder, const std::string& path, int flags,
                                           const std::string& name) {
    platform::UniqueFd fd(::openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    web::OpenedFile file;
    file.fd = std::move(fd);
    file.size = static_cast<uint64_t>(st.st_size);
    file.name = name;
    return file;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

StationAdapter::StationAdapter(MonitorRun& run, RecordingsLibrary library, UnattendedStart start)
    : m_run(run), m_library(std::move(library)), m_start(std::move(start)) {
    m_timer.setInterval(kTick);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_timer.start();
    Tick();
}

StationAdapter::~StationAdapter() {
    Close();
}

void StationAdapter::Close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_pictureCame.notify_all();
}

void StationAdapter::Tick() {
    Snapshot snapshot;
    snapshot.monitoring = m_run.IsMonitoring();
    snapshot.canStart = m_start.possible && m_start.possible();
    snapshot.saveFolder = m_run.SaveFolder();
    if (snapshot.monitoring) {
        for (const RunCamera& camera : m_run.Cameras()) {
            snapshot.cameras.push_back({camera.name, StateOf(camera.state)});
        }
        if (const std::optional<platform::WallTime> start = m_run.SegmentStart()) {
            snapshot.segmentStart = platform::FormatLocalTime(*start, "%Y-%m-%d %H:%M:%S");
        }
        snapshot.segmentHours = m_run.SegmentHours();
        if (const std::optional<StorageNotice> warning = m_run.Warning()) {
            snapshot.notice =
                *warning == StorageNotice::kDiskFull ? kStatusDiskFull : kStatusCannotRecord;
        }
    }
    const auto now = SteadyClock::now();
    const bool monitoring = snapshot.monitoring;
    {
        std::lock_guard lock(m_mutex);
        m_snapshot = std::move(snapshot);
    }
    // A watched cell is drawn even while the window is hidden in the tray.
    const bool watched = monitoring && Milliseconds(now) < m_wantedUntil.load();
    m_run.WatchCells(watched);
    if (!monitoring) {
        std::lock_guard lock(m_mutex);
        m_pictures.clear();  // the cells went with the run
    } else if (watched) {
        CopyPictures(now);
    }
}

void StationAdapter::CopyPictures(SteadyClock::time_point now) {
    // Nothing for a cell whose picture is older than the camera's: it has not been drawn yet
    // since it is watched.
    const std::vector<std::optional<QImage>> images = m_run.CellPictures();
    {
        std::lock_guard lock(m_mutex);
        m_pictures.resize(images.size());
        for (size_t i = 0; i < images.size(); ++i) {
            if (!images[i]) {
                continue;
            }
            const QImage& image = *images[i];
            CellPicture& picture = m_pictures[i];
            if (image.isNull() || image.format() != QImage::Format_RGB32) {
                picture = {};
                continue;
            }
            // RGB32 lies in memory as blue, green, red and a padding byte.
            const cv::Mat view(image.height(), image.width(), CV_8UC4,
                               const_cast<uchar*>(image.constBits()),
                               static_cast<size_t>(image.bytesPerLine()));
            const bool same =
                !picture.image.empty() && picture.image.size() == view.size() &&
                std::memcmp(picture.image.data, view.data, view.total() * view.elemSize()) == 0;
            picture.at = now;
            if (!same) {
                picture.image = view.clone();
                picture.serial = ++m_serial;
            }
        }
    }
    m_pictureCame.notify_all();
}

StationAdapter::Snapshot StationAdapter::Copy() const {
    std::lock_guard lock(m_mutex);
    return m_snapshot;
}

web::StationStatus StationAdapter::Status() {
    const Snapshot snapshot = Copy();
    web::StationStatus status;
    status.monitoring = snapshot.monitoring;
    status.cameras = snapshot.cameras;
    status.segmentStart = snapshot.segmentStart;
    status.segmentHours = snapshot.segmentHours;
    status.notice = snapshot.notice;
    if (const std::optional<DiskSpace> space = MeasureSpace(snapshot.saveFolder)) {
        status.freeBytes = space->availableBytes;
    }
    return status;
}

web::PictureResult StationAdapter::Picture(int camera, uint64_t after, cv::Mat& picture,
                                           uint64_t& serial) {
    const auto asked = SteadyClock::now();
    m_wantedUntil.store(Milliseconds(asked + kWatchedFor));
    const size_t index = static_cast<size_t>(camera);
    std::unique_lock lock(m_mutex);
    const auto ready = [&] {
        return m_closed || (index < m_pictures.size() && m_pictures[index].serial > after &&
                            m_pictures[index].at >= asked - kFresh);
    };
    // Somebody who looks after a while of nobody waits for the next copy, not an old one.
    m_pictureCame.wait_for(lock, kPictureWait, ready);
    if (index >= m_pictures.size() || m_pictures[index].image.empty()) {
        return web::PictureResult::kNone;
    }
    if (m_pictures[index].serial <= after) {
        return web::PictureResult::kSame;
    }
    picture = m_pictures[index].image;
    serial = m_pictures[index].serial;
    return web::PictureResult::kNewer;
}

std::vector<std::string> StationAdapter::Days() {
    const std::optional<std::vector<RecordRow>> rows = m_library.Recordings();
    std::vector<std::string> days;
    if (!rows) {
        return days;
    }
    for (const std::string& day : BuildCatalog(*rows).days) {
        if (!day.empty()) {
            days.push_back(day);
        }
    }
    return days;
}

std::vector<web::RecordingInfo> StationAdapter::Recordings(const std::string& day) {
    const std::optional<std::vector<RecordRow>> rows = m_library.Recordings();
    std::vector<web::RecordingInfo> recordings;
    if (!rows) {
        return recordings;
    }
    const RecordingCatalog catalog = BuildCatalog(*rows);
    const auto it = catalog.byDay.find(day);
    if (it == catalog.byDay.end()) {
        return recordings;
    }
    // The day's events as the recordings window finds them: joined across short gaps and across
    // a camera's files, each listed with the recording it begins in.
    RecordingDay timeline = MakeRecordingDay(day, it->second);
    for (const RecordingEntry& entry : it->second) {
        std::shared_ptr<const ActivityTrack> track;
        recordings.push_back(Describe(entry, track));
        if (const auto index = timeline.IndexOf(entry.id)) {
            timeline.SetTrack(*index, std::move(track));
            timeline.SetLength(*index, recordings.back().seconds);
        }
    }
    for (const DayEvent& event : timeline.Events(EventRule{EventShareSetting(), false})) {
        const int64_t id = timeline.Recordings()[event.recording].entry.id;
        for (web::RecordingInfo& info : recordings) {
            if (info.id == id) {
                info.events.push_back(
                    {event.second, static_cast<int>(std::ceil(event.end - event.start))});
            }
        }
    }
    return recordings;
}

web::RecordingInfo StationAdapter::Describe(const RecordingEntry& entry,
                                            std::shared_ptr<const ActivityTrack>& track) {
    struct stat st {};
    const int64_t bytes =
        ::stat(entry.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
    const bool finished = !m_library.IsRecording(entry.path);
    if (finished) {
        std::lock_guard lock(m_describedMutex);
        const auto known = m_described.find(entry.id);
        if (known != m_described.end() && known->second.path == entry.path &&
            known->second.bytes == bytes) {
            track = known->second.track;
            return known->second.info;
        }
    }
    web::RecordingInfo info;
    info.id = entry.id;
    info.camera = entry.camera;
    info.cameraName = entry.source ? entry.source->camera : std::string();
    info.startTime = entry.start;
    info.bytes = bytes;
    const std::optional<std::vector<ActivitySecond>> seconds = m_library.Activity(entry.id);
    track = std::make_shared<const ActivityTrack>(seconds ? ActivityTrack::FromSeconds(*seconds)
                                                          : ActivityTrack{});
    // The strip is reduced here: a row claiming a far second costs a bar, not a second each.
    const int length = track->Seconds();
    const int bars = std::min(length, web::kStripBars);
    for (int b = 0; b < bars; ++b) {
        const int from = static_cast<int>(int64_t{b} * length / bars);
        const int to = std::max(from + 1, static_cast<int>(int64_t{b + 1} * length / bars));
        const ActivityTrack::Second busiest = track->Busiest(from, to);
        info.motion.push_back(StripValue(busiest));
        info.faces.push_back(busiest.faces);
    }
    info.seconds = track->Seconds();
    if (info.seconds == 0 && info.bytes > 0) {
        RecordingDecoder decoder;
        if (decoder.Open(entry.path)) {
            info.seconds = decoder.Duration();
        }
    }
    if (finished) {
        std::lock_guard lock(m_describedMutex);
        if (m_described.size() >= kMaxDescribed) {
            m_described.clear();
        }
        m_described[entry.id] = {entry.path, bytes, info, track};
    }
    return info;
}

std::string StationAdapter::RecordingPath(int64_t id) {
    return m_library.FileOf(id);
}

std::optional<cv::Mat> StationAdapter::RecordingFrame(int64_t id, double seconds) {
    const std::string path = RecordingPath(id);
    RecordingDecoder decoder;
    cv::Mat frame;
    double shown = 0;
    if (path.empty() || !decoder.Open(path) || !decoder.Seek(seconds, frame, shown)) {
        return std::nullopt;
    }
    return frame;
}

std::optional<web::OpenedFile> StationAdapter::OpenRecording(int64_t id) {
    const std::string path = RecordingPath(id);
    if (path.empty()) {
        return std::nullopt;
    }
    // Named with its day, as a download folder holds recordings of many days.
    const RecordingEntry entry = EntryFor(RecordRow{id, path, {}});
    std::string day = entry.day;
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    return OpenRegular(AT_FDCWD, path, 0, (day.empty() ? "" : day + " ") + BaseName(path));
}

std::vector<web::PhotoInfo> StationAdapter::Photos(const std::string& day) {
    std::vector<web::PhotoInfo> photos;
    for (const PhotoEntry& entry : PhotosOfDay(Copy().saveFolder, day)) {
        photos.push_back({entry.id, entry.camera, entry.time, entry.bytes});
    }
    return photos;
}

std::optional<web::OpenedFile> StationAdapter::OpenPhoto(const std::string& id) {
    // The name is made from the id's numbers and opened inside the save folder only.
    const std::optional<std::string> name = PhotoFileName(id);
    if (!name) {
        return std::nullopt;
    }
    platform::UniqueFd folder(
        ::open(Copy().saveFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return std::nullopt;
    }
    return OpenRegular(folder.get(), *name, O_NOFOLLOW, *name);
}

web::CommandResult StationAdapter::Start() {
    const Snapshot snapshot = Copy();
    if (snapshot.monitoring) {
        return web::CommandResult::kAlreadyRunning;
    }
    if (!snapshot.canStart) {
        return web::CommandResult::kBusy;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_start.start) {
                m_start.start("the web page");
            }
        },
        Qt::QueuedConnection);
    return web::CommandResult::kAccepted;
}

web::CommandResult StationAdapter::Stop() {
    if (!Copy().monitoring) {
        return web::CommandResult::kNotMonitoring;
    }
    QMetaObject::invokeMethod(
        this, [this] { m_run.Stop("the web page"); }, Qt::QueuedConnection);
    return web::CommandResult::kAccepted;
}

web::CommandResult StationAdapter::TakePhotos() {
    if (!Copy().monitoring) {
        return web::CommandResult::kNotMonitoring;
    }
    QMetaObject::invokeMethod(
        this, [this] { m_run.TakePhotos(); }, Qt::QueuedConnection);
    return web::CommandResult::kAccepted;
}
