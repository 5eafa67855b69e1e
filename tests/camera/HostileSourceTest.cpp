#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

#include <mutex>
#include <stop_token>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "camera/FfmpegInput.h"
#include "camera/FfmpegLog.h"
#include "camera/PictureLimits.h"
#include "support/TempDir.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace std::chrono_literals;

// A JPEG of that size: a real one for sizes a camera may send, else a small one whose header
// claims the size (decoders believe the header, and would allocate for it).
std::vector<uchar> JpegClaiming(int width, int height) {
    std::vector<uchar> jpeg;
    if (PictureSizeAllowed(width, height)) {
        cv::imencode(".jpg", cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 90, 200)), jpeg);
        return jpeg;
    }
    cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(40, 90, 200)), jpeg);
    for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        // Start of frame: marker, length (2), precision (1), height (2), width (2).
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uchar>(height >> 8);
            jpeg[i + 6] = static_cast<uchar>(height & 0xFF);
            jpeg[i + 7] = static_cast<uchar>(width >> 8);
            jpeg[i + 8] = static_cast<uchar>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// The lines logged while it lives.
class LogCapture {
  public:
    LogCapture() {
        Current() = this;
        m_previous = qInstallMessageHandler(&Handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        Current() = nullptr;
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

  private:
    static LogCapture*& Current() {
        static LogCapture* current = nullptr;
        return current;
    }
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (LogCapture* capture = Current()) {
            std::lock_guard lock(capture->m_mutex);
            capture->m_lines.push_back(text.toStdString());
        }
    }

    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST(HostileSource, PicturesLargerThanAnyCameraAreRefusedBeforeTheyAreDecoded) {
    struct Case {
        const char* what;
        int width;
        int height;
        bool opens;
    } const cases[] = {
        {"an ordinary size", 640, 480, true},
        {"the largest side allowed", kMaxPictureSide, 16, true},
        {"16000 x 16000", 16000, 16000, false},
        {"a side too long", kMaxPictureSide + 8, 16, false},
        {"more pixels than allowed on allowed sides", 8000, 8000, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.what) + ".jpg");
        const std::vector<uchar> jpeg = JpegClaiming(c.width, c.height);
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(jpeg.data(), 1, jpeg.size(), file);
        std::fclose(file);

        std::stop_source stop;
        FfmpegInput input(stop.get_token(), 2000ms, 2000ms);
        YuvFrame picture;
        const bool opened = input.Open(path) && input.Read(picture);
        EXPECT_EQ(opened, c.opens) << c.what;
        if (opened) {
            EXPECT_EQ(picture.Size(), cv::Size(c.width, c.height)) << c.what;
        }
    }
}

TEST(HostileSource, FfmpegsErrorsAreLoggedAFewAtATimeAndNeverNameCredentials) {
    LogCapture capture;
    InstallFfmpegLog();
    // A source sending garbage makes the decoder complain at every packet.
    for (int i = 0; i < 200; ++i) {
        av_log(nullptr, AV_LOG_ERROR, "invalid data found when processing input %d\n", i);
    }
    // Chatter below errors never reaches the log.
    av_log(nullptr, AV_LOG_INFO, "stream 0: video mjpeg\n");
    const std::vector<std::string> lines = capture.Lines();
    EXPECT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), 6u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("mjpeg"), std::string::npos) << line;
    }
}

TEST(HostileSource, AddressesInFfmpegsMessagesLoseTheirSecrets) {
    struct Case {
        const char* message;
        const char* logged;
    } const cases[] = {
        {"rtsp://viewer:secret@192.0.2.7:554/stream1?token=abc123: connection refused",
         "rtsp://192.0.2.7:554/stream1 connection refused"},
        {"[http @ 0x1] http://me@cam.local/video.mjpg#part ended",
         "[http @ 0x1] http://cam.local/video.mjpg ended"},
        {"Invalid data found when processing input", "Invalid data found when processing input"},
        {"a@b c=d? no address", "a@b c=d? no address"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutAddressSecrets(c.message), c.logged) << c.message;
    }
}

}  // namespace
