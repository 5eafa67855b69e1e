#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "web/StationPort.h"

// A station for the web page's tests: two cameras whose pictures change at every look, one day
// with a recording (whose file is `recordingFile`) and a photo, and commands that are counted.
class FakeStation : public web::StationPort {
  public:
    static constexpr int64_t kRecordingId = 7;
    static constexpr const char* kPhotoId = "20240501101500-1";
    static constexpr const char* kDay = "2024-05-01";

    FakeStation();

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

    std::string recordingFile;  // served for kRecordingId
    std::string photoFile;      // served for kPhotoId
    std::atomic<bool> monitoring{true};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> photos{0};
    std::atomic<uint64_t> pictures{0};  // pictures handed out

    // Every recording id and photo id the station was asked to open.
    std::vector<std::string> Asked() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;  // guarded by m_mutex
};
