// Cost of measuring activity on the camera's thread: the grey of a 640 x 480 frame and
// ActivityMeter::Add (a noisy scene with a moving square), the median and 95th percentile over
// many frames, as wall time and as the thread's CPU time (a busy machine inflates the first, not
// the second), and what the seconds cost the database writer. Then what the measure says of a
// still noisy scene, of an 80 x 80 square moving in it and of a light switched on.
//
//   cmake --build build --target benchmarks && ./build/bench/activity_bench [frames]

#include <time.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "monitor/ActivityMeter.h"
#include "monitor/ActivityWriter.h"
#include "monitor/HalfGrey.h"
#include "recordings/RecordDb.h"

namespace {

const cv::Size kSize(640, 480);
constexpr int kFps = 25;

class NullSink : public ActivitySink {
  public:
    void Put(const ActivitySecond&) override { ++seconds; }
    int seconds = 0;
};

std::vector<cv::Mat> Frames(int count) {
    std::vector<cv::Mat> frames;
    cv::RNG rng(3);
    for (int i = 0; i < count; ++i) {
        cv::Mat frame(kSize, CV_8UC3, cv::Scalar(90, 100, 110));
        cv::Mat noise(kSize, CV_8UC3);
        rng.fill(noise, cv::RNG::NORMAL, 0, 4);
        frame += noise;
        cv::rectangle(frame, cv::Rect((i * 17) % 560, 200, 80, 80), cv::Scalar::all(240),
                      cv::FILLED);
        frames.push_back(frame);
    }
    return frames;
}

double Percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
    return values[at];
}

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs `body` on `count` frames and prints its wall and CPU time per frame. A fresh frame is
// copied just before, as the capture loop copies each camera's picture before measuring it;
// otherwise it comes cold from memory, the worst case.
void Measure(const char* name, int count, const std::vector<cv::Mat>& frames, bool fresh,
             const std::function<void(int, const cv::Mat&)>& body) {
    std::vector<double> wall;
    std::vector<double> cpu;
    cv::Mat copy;
    for (int i = 0; i < count; ++i) {
        const cv::Mat* frame = &frames[static_cast<size_t>(i) % frames.size()];
        if (fresh) {
            frame->copyTo(copy);
            frame = &copy;
        }
        const double cpuBefore = ThreadCpuMs();
        const auto before = std::chrono::steady_clock::now();
        body(i, *frame);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count());
        cpu.push_back(ThreadCpuMs() - cpuBefore);
    }
    std::printf("  %-34s wall median %.3f ms, p95 %.3f ms; CPU median %.3f ms, p95 %.3f ms\n", name,
                Percentile(wall, 0.5), Percentile(wall, 0.95), Percentile(cpu, 0.5),
                Percentile(cpu, 0.95));
}

class KeepingSink : public ActivitySink {
  public:
    void Put(const ActivitySecond& s) override { changed.push_back(s.changed.value_or(-1)); }
    std::vector<double> changed;
};

// A grey scene with sensor noise of `sigma` per channel; from 10 s to 20 s an 80 x 80 square
// crosses it, and at 25 s the light goes up by a third.
cv::Mat ScoreScene(double t, double sigma, cv::RNG& rng) {
    cv::Mat picture(kSize, CV_8UC3);
    for (int y = 0; y < kSize.height; ++y) {
        for (int x = 0; x < kSize.width; ++x) {
            const int level = 60 + (x / 40 + y / 40) % 4 * 25;  // some texture
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(level, level + 10, level + 5);
        }
    }
    if (t >= 10 && t < 20) {
        const int x = static_cast<int>((t - 10) / 10 * 560);
        cv::rectangle(picture, cv::Rect(x, 200, 80, 80), cv::Scalar(200, 180, 170), cv::FILLED);
    }
    if (t >= 25) {
        picture.convertTo(picture, -1, 1.3, 12);
    }
    cv::Mat noise(kSize, CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    cv::Mat noisy;
    cv::add(picture, noise, noisy, cv::noArray(), CV_8UC3);
    return noisy;
}

void Scores() {
    std::printf("what the measure says (percent of the picture changed, per second):\n");
    for (const double sigma : {2.0, 4.0, 8.0}) {
        KeepingSink sink;
        ActivityMeter meter(1, sink);
        const auto start = std::chrono::steady_clock::now();
        cv::RNG rng(11);
        cv::Mat grey;
        constexpr int kRate = 8;
        for (int i = 0; i < 30 * kRate; ++i) {
            HalfGrey(ScoreScene(double(i) / kRate, sigma, rng), grey);
            meter.Add(grey, 0, start + std::chrono::microseconds(1'000'000LL * i / kRate));
        }
        meter.Finish(start + std::chrono::seconds(30));
        double still = 0, moving = 1e9, light = 0;
        for (size_t s = 0; s < sink.changed.size(); ++s) {
            if (s >= 2 && s < 10) {
                still = std::max(still, sink.changed[s]);
            } else if (s >= 11 && s < 19) {
                moving = std::min(moving, sink.changed[s]);
            } else if (s >= 25) {
                light = std::max(light, sink.changed[s]);
            }
        }
        std::printf(
            "  noise %.0f levels: still scene at most %.3f %%, 80x80 square moving at least "
            "%.2f %% (%.0fx), light switched on at most %.3f %%; noise learned %.2f levels\n",
            sigma, still, moving, moving / std::max(still, 0.01), light, meter.Detector().Noise());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    // More frames than the caches hold, as a camera's fresh pictures are.
    const std::vector<cv::Mat> frames = Frames(64);

    std::printf("activity meter, %d frames of %dx%d, per frame:\n", count, kSize.width,
                kSize.height);
    NullSink sink;
    ActivityMeter meter(1, sink);
    const auto start = std::chrono::steady_clock::now();
    int64_t delivered = 0;
    cv::Mat grey;
    const auto add = [&](int i, const cv::Mat& frame) {
        const auto now = start + std::chrono::microseconds(1'000'000LL * delivered++ / kFps);
        HalfGrey(frame, grey);
        meter.Add(grey, i % 3, now);
    };
    Measure("grey + ActivityMeter::Add, fresh", count, frames, true, add);
    Measure("grey + ActivityMeter::Add, cold", count, frames, false, add);
    // A frame's luma plane, as frames kept in their decoder's planes give it.
    std::vector<cv::Mat> planes;
    for (const cv::Mat& frame : frames) {
        cv::Mat plane;
        cv::cvtColor(frame, plane, cv::COLOR_BGR2GRAY);
        planes.push_back(plane);
    }
    Measure(
        "ActivityMeter::Add, luma plane", count, planes, true, [&](int i, const cv::Mat& plane) {
            const auto now = start + std::chrono::microseconds(1'000'000LL * delivered++ / kFps);
            meter.Add(plane, i % 3, now);
        });
    meter.Finish(start + std::chrono::seconds(2 * count / kFps + 1));
    // For scale: what OpenCV's own shrinking of the whole frame would cost.
    cv::Mat small;
    Measure("(OpenCV area resize, fresh)", count, frames, true, [&](int, const cv::Mat& frame) {
        cv::resize(frame, small, cv::Size(80, 60), 0, 0, cv::INTER_AREA);
    });

    Scores();

    // The writer: an hour of eight cameras, in batches, on its own thread.
    QTemporaryDir dir;
    RecordStore store;
    const std::string db = dir.path().toStdString() + "/video.db";
    std::vector<int64_t> ids;
    {
        RecordStore::Session session = store.Open(db);
        for (int camera = 0; camera < 8; ++camera) {
            ids.push_back(session.Db().InsertRecording("c" + std::to_string(camera)).value_or(0));
        }
    }
    const auto written = std::chrono::steady_clock::now();
    {
        ActivityWriterOptions options;
        options.queuedSeconds = 8 * 3600;
        ActivityWriter writer(store, db, options);
        for (int s = 0; s < 3600; ++s) {
            for (int64_t id : ids) {
                writer.Put({id, s, 1.5, 0, 0.5});
            }
        }
    }
    std::printf(
        "activity writer: 8 cameras x 3600 seconds entered in %.0f ms (%d seconds "
        "measured above)\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written)
            .count(),
        sink.seconds);
    return 0;
}
