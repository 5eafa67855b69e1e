#include "ui/RecordingDetailsLoader.h"

#include <sys/stat.h>

#include <QDir>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingDecoder.h"
#include "recordings/RecordingLimits.h"
#include "ui/PictureTooLarge.h"

namespace {

// At most this many recordings wait: a day of eight cameras in hour files is 192.
constexpr size_t kMaxWaiting = 4096;
// Kept at twice the size the list shows, so it stays sharp on a scaled screen.
const cv::Size kThumbnail(160, 120);
// The picture a thumbnail shows: a second in, past any first dark frame.
constexpr double kThumbnailAt = 1.0;
// Activity is entered a little after the frames of its second reach the file.
constexpr int64_t kSecondsPastEnd = 2;

QImage ToImage(const cv::Mat& bgr) {
    return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step[0]),
                  QImage::Format_BGR888)
        .copy();
}

}  // namespace

RecordingDetailsLoader::RecordingDetailsLoader(RecordStore& store, std::string dbPath,
                                               std::string cacheFolder, Done done, Tracks tracks)
    : m_store(store),
      m_dbPath(std::move(dbPath)),
      m_cacheFolder(std::move(cacheFolder)),
      m_done(std::move(done)),
      m_tracks(std::move(tracks)),
      m_thread([this](std::stop_token stop) { Run(stop); }) {}

RecordingDetailsLoader::~RecordingDetailsLoader() {
    m_thread.request_stop();
    m_requested.notify_all();
}

std::string RecordingDetailsLoader::CacheFolderFor(const std::string& dbPath) {
    const size_t slash = dbPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : dbPath.substr(0, slash + 1);
    return folder + "video-thumbs/";
}

void RecordingDetailsLoader::Request(const std::vector<RecordingEntry>& entries) {
    {
        std::lock_guard lock(m_mutex);
        m_waiting.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                entries.size(), kMaxWaiting)));
        m_tracksWanted = static_cast<bool>(m_tracks) && !m_waiting.empty();
    }
    m_requested.notify_one();
}

std::string RecordingDetailsLoader::ThumbnailPath(const RecordingEntry& entry) const {
    // The id alone could name a later recording once the newest row was deleted.
    const size_t pathHash = std::hash<std::string>{}(entry.path);
    return m_cacheFolder + std::to_string(entry.id) + "-" +
           QString::number(pathHash, 16).toStdString() + ".jpg";
}

void RecordingDetailsLoader::ForgetThumbnail(const RecordingEntry& entry) const {
    QFile::remove(QString::fromStdString(ThumbnailPath(entry)));
}

RecordingDetails RecordingDetailsLoader::Load(const RecordingEntry& entry) {
    RecordingDetails details;
    details.id = entry.id;
    struct stat st {};
    if (::stat(entry.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        details.bytes = st.st_size;
    }
    RecordingDecoder decoder;
    const bool opened = details.bytes >= 0 && decoder.Open(entry.path);
    if (decoder.Why() == RecordingDecoder::Problem::kTooLarge) {
        details.problem = PictureTooLargeText(decoder.PictureSize());
    }
    // A file refused for its picture size still says how long it is.
    const double fileSeconds = decoder.Duration();
    {
        // Seconds past the file's end are none of its own (a crafted or damaged row).
        const int64_t limit = fileSeconds > 0
                                  ? static_cast<int64_t>(std::ceil(fileSeconds)) + kSecondsPastEnd
                                  : kMaxRecordingSeconds;
        RecordStore::Session session = m_store.Open(m_dbPath);
        const auto seconds = session.Db().Activity(entry.id);
        details.track = std::make_shared<const ActivityTrack>(
            seconds ? ActivityTrack::FromSeconds(*seconds, limit) : ActivityTrack{});
    }
    details.duration = fileSeconds > 0 ? fileSeconds : details.track->Seconds();
    if (!opened) {
        return details;
    }
    const QString cached = QString::fromStdString(ThumbnailPath(entry));
    if (details.thumbnail.load(cached, "JPG")) {
        return details;
    }
    cv::Mat frame;
    double time = 0;
    if (!decoder.Seek(kThumbnailAt, frame, time)) {
        if (decoder.Why() == RecordingDecoder::Problem::kTooLarge) {
            details.problem = PictureTooLargeText(decoder.PictureSize());
        }
        return details;
    }
    cv::Mat small;
    cv::resize(frame, small, kThumbnail, 0, 0, cv::INTER_AREA);
    details.thumbnail = ToImage(small);
    if (QDir().mkpath(QString::fromStdString(m_cacheFolder))) {
        details.thumbnail.save(cached, "JPG", 85);
    }
    return details;
}

void RecordingDetailsLoader::Run(std::stop_token stop) {
    // The list may fill in slowly; recording may not.
    platform::LowerCurrentThreadPriority();
    while (!stop.stop_requested()) {
        RecordingEntry entry;
        std::vector<int64_t> tracksOf;
        {
            std::unique_lock lock(m_mutex);
            if (!m_requested.wait(lock, stop, [this] { return !m_waiting.empty(); })) {
                break;
            }
            if (m_tracksWanted) {
                // The activity of them all first: a day's timeline and events need nothing else.
                m_tracksWanted = false;
                for (const RecordingEntry& waiting : m_waiting) {
                    tracksOf.push_back(waiting.id);
                }
            } else {
                entry = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
        }
        if (!tracksOf.empty()) {
            std::optional<std::map<int64_t, std::vector<ActivitySecond>>> seconds;
            {
                RecordStore::Session session = m_store.Open(m_dbPath);
                seconds = session.Db().ActivityOf(tracksOf);
            }
            if (seconds) {
                std::map<int64_t, std::shared_ptr<const ActivityTrack>> tracks;
                for (const auto& [id, rows] : *seconds) {
                    tracks[id] =
                        std::make_shared<const ActivityTrack>(ActivityTrack::FromSeconds(rows));
                }
                m_tracks(std::move(tracks));
            }
            continue;
        }
        m_done(Load(entry));
    }
}
