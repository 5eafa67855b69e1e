// Per-frame cost of the capture path at 640 x 480: a stream source's GrabFrame, the deep copy
// of the frame, and drawing it into a 320 x 240 cell through the image holder.
//
//   cmake --build build --target benchmarks && ./build/bench/camera_bench [frames]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/CameraDS.h"
#include "camera/CameraList.h"
#include "camera/CvvImage.h"
#include "platform/DeviceContext.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Written far faster than real time so the file's own pacing does not hide the decoding cost.
constexpr double kFileFps = 1000.0;
constexpr int kFileFrames = 240;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

bool WriteVideo(const std::string& path) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           kFileFps, cv::Size(kWidth, kHeight));
    if (!writer.isOpened()) {
        return false;
    }
    cv::Mat frame(kHeight, kWidth, CV_8UC3);
    for (int i = 0; i < kFileFrames; ++i) {
        frame.setTo(cv::Scalar(i % 256, (3 * i) % 256, 128));
        cv::circle(frame, cv::Point((i * 5) % kWidth, kHeight / 2), 60, cv::Scalar(255, 255, 255),
                   cv::FILLED);
        cv::putText(frame, std::to_string(i), cv::Point(20, 60), cv::FONT_HERSHEY_SIMPLEX, 2.0,
                    cv::Scalar(0, 0, 0), 3);
        writer.write(frame);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(atoi(argv[1]), 10) : 1000;

    std::string dir = (std::filesystem::temp_directory_path() / "warden-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string video = dir + "/bench.avi";
    if (!WriteVideo(video)) {
        std::fprintf(stderr, "cannot write %s\n", video.c_str());
        return 1;
    }
    SetStreamSourceReader([video] {
        return std::vector<StreamSourceEntry>{{video, "bench", StreamKind::kFile}};
    });

    // The stream source comes after any V4L2 camera of this machine.
    const int index = CCameraDS::GetDeviceCount() - 1;
    CCameraDS camera;
    int width = kWidth;
    int height = kHeight;
    if (index < 0 || !camera.Open(index, false, width, height)) {
        std::fprintf(stderr, "cannot open the stream source\n");
        return 1;
    }

    QImage cell(320, 240, QImage::Format_RGB32);
    const platform::Rect rect{0, 0, 320, 240};
    std::vector<double> grab, copy, holder, draw, total;
    int missed = 0;
    const int warmup = 20;
    const Clock::time_point start = Clock::now();
    Clock::time_point measured = start;
    for (int i = 0; i < frames + warmup; ++i) {
        if (i == warmup) {
            measured = Clock::now();
        }
        const auto t0 = Clock::now();
        cv::Mat* frame = camera.GrabFrame();
        const auto t1 = Clock::now();
        if (frame == nullptr) {
            ++missed;
            continue;
        }
        const cv::Mat clone = frame->clone();
        const auto t2 = Clock::now();
        CvvImage image;
        image.CopyFrom(clone, -1);
        const auto t3 = Clock::now();
        {
            platform::DeviceContext dc(cell);
            image.DrawToRect(dc, &rect);
        }
        const auto t4 = Clock::now();
        if (i >= warmup) {
            grab.push_back(Ms(t1 - t0));
            copy.push_back(Ms(t2 - t1));
            holder.push_back(Ms(t3 - t2));
            draw.push_back(Ms(t4 - t3));
            total.push_back(Ms(t4 - t0));
        }
    }
    const double wall = Ms(Clock::now() - measured);
    camera.Close();
    std::filesystem::remove_all(dir);

    const double sum = Median(grab) + Median(copy) + Median(holder) + Median(draw);
    std::printf("camera_bench: %d frames %dx%d from an MJPEG file source, drawn into 320x240\n",
                static_cast<int>(total.size()), width, height);
    std::printf("  %-28s %8s %7s\n", "step", "median", "share");
    auto row = [&](const char* name, const std::vector<double>& v) {
        std::printf("  %-28s %6.3f ms %6.1f%%\n", name, Median(v), 100.0 * Median(v) / sum);
    };
    row("GrabFrame (decode + hand-over)", grab);
    row("deep copy of the frame", copy);
    row("CvvImage::CopyFrom", holder);
    row("DrawToRect 640x480->320x240", draw);
    std::printf("  per frame (median of total)  %6.3f ms  -> %.1f frames/s\n", Median(total),
                1000.0 / Median(total));
    std::printf("  measured throughput          %.1f frames/s over %.0f ms (%d null frames)\n",
                1000.0 * static_cast<double>(total.size()) / wall, wall, missed);
    std::printf("  without GrabFrame's wait     %.1f frames/s (copy + holder + draw)\n",
                1000.0 / (Median(copy) + Median(holder) + Median(draw)));
    return 0;
}
