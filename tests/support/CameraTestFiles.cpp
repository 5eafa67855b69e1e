#include "CameraTestFiles.h"

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "shell/Settings.h"

ScopedSettingsFile::ScopedSettingsFile()
    : m_path(m_dir.File("Warden.ini")), m_previous(g_settings) {
    g_settings.m_strIniPath = m_path;
}

ScopedSettingsFile::~ScopedSettingsFile() {
    g_settings = m_previous;
}

void ScopedSettingsFile::Write(const std::string& text) const {
    std::ofstream(m_path, std::ios::trunc) << text;
    g_settings.Reload();  // as the program finds it when it starts
}

void ScopedSettingsFile::WriteSources(const std::vector<std::string>& sources,
                                      const std::vector<std::string>& names) const {
    std::string text = "[main]\nfps=8\n\n[sources]\n";
    for (size_t i = 0; i < sources.size(); ++i) {
        text += "source" + std::to_string(i) + "=" + sources[i] + "\n";
        if (i < names.size() && !names[i].empty()) {
            text += "name" + std::to_string(i) + "=" + names[i] + "\n";
        }
    }
    Write(text);
}

namespace {

int Band(cv::Size size) {
    return std::max(size.height / 8, 2);
}

}  // namespace

cv::Mat MakeTestFrame(cv::Size size, int index) {
    const int level = (index % kFrameLevels) * kFrameLevelStep + 10;
    cv::Mat frame(size, CV_8UC3, cv::Scalar(level, level, level));
    const int band = Band(size);
    frame(cv::Rect(0, 0, size.width, band)).setTo(cv::Scalar(255, 255, 255));
    frame(cv::Rect(0, size.height - band, size.width, band)).setTo(cv::Scalar(0, 0, 0));
    return frame;
}

int ReadTestFrameIndex(const cv::Mat& frame) {
    if (frame.empty() || frame.type() != CV_8UC3) {
        return -1;
    }
    const cv::Size size = frame.size();
    const int band = Band(size);
    const cv::Scalar top = cv::mean(frame(cv::Rect(0, 1, size.width, band - 2)));
    const cv::Scalar bottom =
        cv::mean(frame(cv::Rect(0, size.height - band + 1, size.width, band - 2)));
    if (top[1] < 200 || bottom[1] > 55) {
        return -1;
    }
    const cv::Scalar middle =
        cv::mean(frame(cv::Rect(0, band + 2, size.width, size.height - 2 * band - 4)));
    return static_cast<int>(std::lround((middle[1] - 10) / kFrameLevelStep)) % kFrameLevels;
}

bool WriteTestVideo(const std::string& path, cv::Size size, int frames, double fps) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                           size);
    if (!writer.isOpened()) {
        return false;
    }
    for (int i = 0; i < frames; ++i) {
        writer.write(MakeTestFrame(size, i));
    }
    return true;
}
