#include "support/VideoReadBack.h"

#include <cmath>
#include <sstream>

#include <opencv2/videoio.hpp>

#include "support/ExternalTool.h"

DecodedVideo DecodeVideo(const std::string& path) {
    DecodedVideo video;
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    video.opened = capture.isOpened();
    if (!video.opened) {
        return video;
    }
    video.reportedFrames = capture.get(cv::CAP_PROP_FRAME_COUNT);
    video.fps = capture.get(cv::CAP_PROP_FPS);
    cv::Mat frame;
    while (capture.read(frame)) {
        ++video.frames;
        video.size = frame.size();
        const cv::Rect middle(frame.cols / 4, frame.rows / 4, frame.cols / 2, frame.rows / 2);
        video.centreColours.push_back(cv::mean(frame(middle)));
    }
    return video;
}

std::map<std::string, std::string> Probe(const std::string& path) {
    const ToolResult probe = RunTool(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,codec_tag_string,width,height,pix_fmt,r_frame_rate,"
                    "nb_frames,nb_read_frames,duration:format=duration",
                    "-of", "flat", QString::fromStdString(path)});
    std::map<std::string, std::string> fields;
    if (!probe.finished || probe.exitCode != 0) {
        return fields;
    }
    std::istringstream lines(probe.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        const std::string streamPrefix = "streams.stream.0.";
        if (key.rfind(streamPrefix, 0) == 0) {
            key = key.substr(streamPrefix.size());
        }
        fields[key] = value;
    }
    return fields;
}

double ProbeNumber(const std::map<std::string, std::string>& probe, const std::string& key) {
    const auto it = probe.find(key);
    if (it == probe.end()) {
        return std::nan("");
    }
    try {
        return std::stod(it->second);
    } catch (const std::exception&) {
        return std::nan("");
    }
}

std::chrono::steady_clock::time_point FakeClock::Now() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_nanoseconds.load()));
}

void FakeClock::Set(double seconds) {
    m_nanoseconds = 1'000'000'000 + std::llround(seconds * 1e9);
}

double ColourDistance(const cv::Scalar& a, const cv::Scalar& b) {
    return (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2])) / 3;
}

std::vector<cv::Mat> DecodeFrames(const std::string& path) {
    std::vector<cv::Mat> frames;
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    for (cv::Mat frame; capture.isOpened() && capture.read(frame) && !frame.empty();) {
        frames.push_back(frame.clone());
    }
    return frames;
}

double PictureDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size()) {
        return 1e9;
    }
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    const cv::Scalar mean = cv::mean(diff);
    return (mean[0] + mean[1] + mean[2]) / 3;
}
