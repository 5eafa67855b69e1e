#include "support/FakeStation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <opencv2/imgproc.hpp>

namespace {

std::optional<web::OpenedFile> OpenFile(const std::string& path, const std::string& name) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        return std::nullopt;
    }
    web::OpenedFile file;
    file.fd = std::move(fd);
    file.size = static_cast<uint64_t>(st.st_size);
    file.name = name;
    return file;
}

}  // namespace

FakeStation::FakeStation() = default;

web::StationStatus FakeStation::Status() {
    web::StationStatus status;
    status.monitoring = monitoring.load();
    if (status.monitoring) {
        status.cameras = {{"前门", web::CameraState::kRecording},
                          {"后院", web::CameraState::kLost}};
        status.segmentStart = "2024-05-01 10:00:00";
        status.segmentHours = 1;
    }
    status.freeBytes = 5'000'000'000ULL;
    return status;
}

web::PictureResult FakeStation::Picture(int camera, uint64_t after, cv::Mat& picture,
                                        uint64_t& serial) {
    if (camera < 0 || camera > 1 || !monitoring.load()) {
        return web::PictureResult::kNone;
    }
    serial = ++pictures;
    if (serial <= after) {
        return web::PictureResult::kSame;
    }
    picture = cv::Mat(240, 320, CV_8UC3, cv::Scalar(40, 40, 40));
    cv::putText(picture, std::to_string(serial), {20, 130}, cv::FONT_HERSHEY_SIMPLEX, 2,
                cv::Scalar(0, 255, 255), 3);
    return web::PictureResult::kNewer;
}

std::vector<std::string> FakeStation::Days() {
    return {kDay};
}

std::vector<web::RecordingInfo> FakeStation::Recordings(const std::string& day) {
    if (day != kDay) {
        return {};
    }
    web::RecordingInfo r;
    r.id = kRecordingId;
    r.camera = 1;
    r.startTime = "10:00:00";
    r.seconds = 20;
    r.bytes = 1234;
    r.motion.assign(20, 0.5f);
    r.faces.assign(20, 0);
    for (int s = 5; s < 8; ++s) {
        r.motion[s] = 12;
    }
    r.faces[6] = 1;
    r.events = {{5, 3}};
    return {r};
}

std::optional<cv::Mat> FakeStation::RecordingFrame(int64_t id, double seconds) {
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back("frame " + std::to_string(id));
    }
    if (id != kRecordingId) {
        return std::nullopt;
    }
    cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::putText(frame, std::to_string(static_cast<int>(seconds)), {40, 240},
                cv::FONT_HERSHEY_SIMPLEX, 4, cv::Scalar(255, 255, 255), 6);
    return frame;
}

std::optional<web::OpenedFile> FakeStation::OpenRecording(int64_t id) {
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back("recording " + std::to_string(id));
    }
    if (id != kRecordingId || recordingFile.empty()) {
        return std::nullopt;
    }
    return OpenFile(recordingFile, "20240501 100000 #1.avi");
}

std::vector<web::PhotoInfo> FakeStation::Photos(const std::string& day) {
    if (day != kDay) {
        return {};
    }
    return {{kPhotoId, 1, "10:15:00", 100}};
}

std::optional<web::OpenedFile> FakeStation::OpenPhoto(const std::string& id) {
    {
        std::lock_guard lock(m_mutex);
        m_asked.push_back("photo " + id);
    }
    if (id != kPhotoId || photoFile.empty()) {
        return std::nullopt;
    }
    return OpenFile(photoFile, "[20240501101500]#1.jpg");
}

web::CommandResult FakeStation::Start() {
    if (monitoring.exchange(true)) {
        return web::CommandResult::kAlreadyRunning;
    }
    ++starts;
    return web::CommandResult::kAccepted;
}

web::CommandResult FakeStation::Stop() {
    if (!monitoring.exchange(false)) {
        return web::CommandResult::kNotMonitoring;
    }
    ++stops;
    return web::CommandResult::kAccepted;
}

web::CommandResult FakeStation::TakePhotos() {
    if (!monitoring.load()) {
        return web::CommandResult::kNotMonitoring;
    }
    ++photos;
    return web::CommandResult::kAccepted;
}

std::vector<std::string> FakeStation::Asked() const {
    std::lock_guard lock(m_mutex);
    return m_asked;
}
