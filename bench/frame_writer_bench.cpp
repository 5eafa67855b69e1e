// Cost of recording at 640 x 480 and 8 frames a second: the writer thread's CPU time per frame
// and the file size per minute, for a moving picture, a still scene with sensor noise, and a
// camera that stalls (every frame a repeat). Time is simulated, so a minute takes a few seconds.
//
//   cmake --build build --target benchmarks && ./build/bench/frame_writer_bench [seconds] [folder]

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "camera/TestPatternSource.h"
#include "monitor/FrameWriter.h"

namespace {

constexpr int kFps = 8;
const cv::Size kSize(640, 480);

double CpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

enum class Scene { Moving, StillWithNoise, Stalled };

struct Result {
    double writerCpuMsPerFrame = 0;
    double megabytesPerMinute = 0;
    FrameWriterStats stats;
};

// Waits until the writer thread has dealt with every picture handed over, so nothing is dropped
// and its CPU time is all in.
bool CaughtUp(const FrameWriter& writer, uint64_t pictures, uint64_t frames) {
    for (int spins = 0; spins < 10'000'000; ++spins) {
        const FrameWriterStats s = writer.Stats();
        if (s.framesWritten + s.framesDropped + s.framesSurplus >= pictures &&
            s.framesWritten + s.slotsRepeated >= frames) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

Result Run(Scene scene, int seconds, const std::string& path) {
    std::atomic<int64_t> now{0};
    FrameWriterOptions options;
    options.clock = [&now] {
        return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now.load()));
    };
    auto writer = FrameWriter::Open(path, kSize, kFps, std::move(options));
    if (!writer) {
        std::exit(1);
    }
    cv::Mat still;
    TestPatternSource::Draw(0, kSize, still);
    cv::Mat picture;
    cv::Mat noise(kSize, CV_8UC3);
    const double processStart = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double callerStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const int frames = seconds * kFps;
    uint64_t pictures = 0;
    for (int slot = 0; slot < frames; ++slot) {
        now = static_cast<int64_t>(slot) * 1'000'000'000 / kFps;
        if (scene == Scene::Moving) {
            TestPatternSource::Draw(slot * 3, kSize, picture);  // a camera at 25 fps
        } else if (scene == Scene::StillWithNoise) {
            cv::randn(noise, 0, 3);
            cv::add(still, noise, picture);
        }
        if (scene != Scene::Stalled || slot == 0) {
            writer->Write(scene == Scene::Stalled ? still : picture);
            ++pictures;
        } else {
            writer->Advance();
        }
        if (!CaughtUp(*writer, pictures, slot)) {
            std::fprintf(stderr, "the writer thread did not keep up\n");
            std::exit(1);
        }
    }
    now = static_cast<int64_t>(frames) * 1'000'000'000 / kFps;
    writer->Close();
    const double writerCpu = (CpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart) -
                             (CpuMs(CLOCK_THREAD_CPUTIME_ID) - callerStart);
    struct stat st {};
    stat(writer->Path().c_str(), &st);
    Result r;
    r.writerCpuMsPerFrame = writerCpu / frames;
    r.megabytesPerMinute = st.st_size / 1e6 * 60.0 / seconds;
    r.stats = writer->Stats();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const struct {
        Scene scene;
        const char* name;
        const char* file;
    } scenes[] = {
        {Scene::Moving, "moving test pattern", "/writer_bench_moving.avi"},
        {Scene::StillWithNoise, "still scene, sensor noise", "/writer_bench_still.avi"},
        {Scene::Stalled, "stalled camera (repeats)", "/writer_bench_stalled.avi"},
    };
    std::printf("640x480 at %d fps, %d s simulated\n", kFps, seconds);
    for (const auto& s : scenes) {
        const std::string path = folder + s.file;
        std::remove(path.c_str());
        const Result r = Run(s.scene, seconds, path);
        std::printf(
            "%-28s writer CPU %.2f ms/frame  %.2f MB/min  (%llu written, %llu repeated, "
            "%llu dropped)  %s\n",
            s.name, r.writerCpuMsPerFrame, r.megabytesPerMinute,
            static_cast<unsigned long long>(r.stats.framesWritten),
            static_cast<unsigned long long>(r.stats.slotsRepeated),
            static_cast<unsigned long long>(r.stats.framesDropped), path.c_str());
    }
}
