#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// What OpenCV's FFmpeg reader decodes from a video file.
struct DecodedVideo {
    bool opened = false;
    int frames = 0;             // frames decoded
    double reportedFrames = 0;  // CAP_PROP_FRAME_COUNT, from the file's header
    double fps = 0;
    cv::Size size;
    std::vector<cv::Scalar> centreColours;  // mean BGR of the middle of each frame
};
DecodedVideo DecodeVideo(const std::string& path);

// ffprobe's view of the first video stream and the container, keyed like "codec_tag_string"
// and "format.duration"; nb_read_frames counts the frames ffprobe's decoder returned. Empty when
// ffprobe failed.
std::map<std::string, std::string> Probe(const std::string& path);
double ProbeNumber(const std::map<std::string, std::string>& probe, const std::string& key);

// A fake monotonic clock the test moves by hand; safe to read from the writer thread.
class FakeClock {
  public:
    std::chrono::steady_clock::time_point Now() const;
    void Set(double seconds);
    void Advance(std::chrono::nanoseconds step) { m_nanoseconds += step.count(); }
    std::function<std::chrono::steady_clock::time_point()> Function() {
        return [this] { return Now(); };
    }

  private:
    std::atomic<int64_t> m_nanoseconds{1'000'000'000};
};

// Every frame of the file, decoded by OpenCV; empty when it cannot be read.
std::vector<cv::Mat> DecodeFrames(const std::string& path);

// Mean colour distance, for comparing a decoded (lossy) colour with the one painted.
double ColourDistance(const cv::Scalar& a, const cv::Scalar& b);

// Mean absolute difference of two BGR pictures over their pixels and channels (0 to 255); very
// large when their sizes differ.
double PictureDifference(const cv::Mat& a, const cv::Mat& b);
