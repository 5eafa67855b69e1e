// Cost of measuring activity on the camera's thread: ActivityMeter::Add for 640 x 480 frames
// (a noisy scene with a moving square), the median and 95th percentile over many frames, and
// what the seconds cost the database writer.
//
//   cmake --build build --target benchmarks && ./build/bench/activity_bench [frames]

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "monitor/ActivityMeter.h"
#include "monitor/ActivityWriter.h"
#include "monitor/RecordDb.h"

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

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    const std::vector<cv::Mat> frames = Frames(64);

    NullSink sink;
    ActivityMeter meter(1, sink);
    std::vector<double> costs;
    costs.reserve(static_cast<size_t>(count));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const auto now = start + std::chrono::microseconds(1'000'000LL * i / kFps);
        const auto before = std::chrono::steady_clock::now();
        meter.Add(frames[static_cast<size_t>(i) % frames.size()], i % 3, now);
        costs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count());
    }
    meter.Finish(start + std::chrono::seconds(count / kFps + 1));
    std::printf("activity meter, %d frames of %dx%d:\n", count, kSize.width, kSize.height);
    std::printf("  per frame: median %.3f ms, p95 %.3f ms, max %.3f ms (%d seconds measured)\n",
                Percentile(costs, 0.5), Percentile(costs, 0.95), Percentile(costs, 1.0),
                sink.seconds);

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
                writer.Put({id, s, 1.5, 0});
            }
        }
    }
    std::printf(
        "activity writer: 8 cameras x 3600 seconds entered in %.0f ms\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written)
            .count());
    return 0;
}
