// The capture loop as monitoring runs it: N cameras of 640 x 480 at 25 frames a second (the
// test pattern, or generated video files), each shown in an offscreen cell and recorded at 8
// frames a second, for a fixed time on the real clocks. For N = 1, 4 and 8 it prints labels per
// second, each cell's refresh rate, each file's pictures per second and its length against the
// wall time, CPU time per camera frame, and resident memory (peak, and its growth over the run).
// Each N runs in a child process of its own, so memory and CPU figures are its alone.
//
//   cmake --build build --target monitor_bench
//   ./build/bench/monitor_bench [seconds] [--files] [--faces [--in-pass]] [--cameras 1,4,8]
//
//   seconds     how long each N runs (default 20)
//   --files     cameras are generated 640x480 25 fps video files of the face photograph instead
//               of the test pattern
//   --faces     face marking on (detect/face=1), with the cascade beside the program; first
//               prints the cost of marking one 640x480 frame, step by step
//   --in-pass   faces searched in the pass, on every frame, instead of beside the loop
//   --cameras   the camera counts to run
//   --size WxH  the test pattern's size (default 640x480)
//   --mixed     4 network cameras at their own paces, recorded at 25 frames a second: 25, 5 and
//               2 frames a second and one that connects and sends nothing; per camera its own
//               rate, its cell's refresh and the distinct pictures in its file
//   --loss      4 test-pattern cameras, the first of which is lost a third into the run and
//               comes back at two thirds: the healthy cameras' refresh and recording in each
//               third, and how long the lost one took to come back

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/CameraDS.h"
#include "camera/CameraList.h"
#include "camera/CameraSource.h"
#include "camera/PictureScaler.h"
#include "camera/TestPatternSource.h"
#include "monitor/ActivityMeter.h"
#include "monitor/CameraSession.h"
#include "monitor/CaptureThread.h"
#include "monitor/CellCanvas.h"
#include "monitor/DrawFrame.h"
#include "monitor/FaceDetect.h"
#include "monitor/Grid.h"
#include "monitor/HalfGrey.h"
#include "monitor/MonitorControl.h"
#include "platform/Clock.h"
#include "platform/DeviceContext.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "support/CameraTestFiles.h"
#include "support/MjpegHttpServer.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kRecordFps = 8;
// The preview host of a main window on a 1280 x 1024 screen.
constexpr int kPreviewWidth = 960;
constexpr int kPreviewHeight = 720;
const char* const kCascade = WARDEN_BUILD_DIR "/faceS_20_20.xml";
const char* const kFacePhoto = WARDEN_TEST_DATA "/astronaut.png";

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A preview cell without a window: the back buffer the real cell keeps, with the times of its
// first and last paint.
class BenchCanvas : public CellCanvas {
  public:
    void Paint(int width, int height,
               const std::function<void(platform::DeviceContext&)>& draw) override {
        if (width < 1 || height < 1) {
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_image.width() != width || m_image.height() != height) {
            m_image = QImage(width, height, QImage::Format_RGB32);
            m_image.fill(Qt::black);
        }
        {
            platform::DeviceContext dc(m_image);
            draw(dc);
        }
        const Clock::time_point now = Clock::now();
        if (m_paints++ == 0) {
            m_first = now;
        }
        m_last = now;
    }

    int Paints() const {
        std::lock_guard lock(m_mutex);
        return m_paints;
    }
    Clock::time_point First() const {
        std::lock_guard lock(m_mutex);
        return m_first;
    }

  private:
    mutable std::mutex m_mutex;
    QImage m_image;
    int m_paints = 0;
    Clock::time_point m_first;
    Clock::time_point m_last;
};

// The real camera, counting the frames it hands out. While `lost` is set it behaves as a
// vanished device: grabs wait out their bound and bring nothing, and it cannot be opened again.
class CountingCamera : public CCameraDS {
  public:
    CountingCamera(std::atomic<long>& frames, const std::atomic<bool>* lost)
        : m_frames(frames), m_lost(lost) {}
    bool GrabPlanes(YuvFrame& frame) override {
        if (Lost()) {
            std::this_thread::sleep_for(GrabWaitBound(0.0));
            return false;
        }
        const bool got = CCameraDS::GrabPlanes(frame);
        if (got) {
            ++m_frames;
        }
        return got;
    }
    bool IsLost() const override { return Lost() || CCameraDS::IsLost(); }
    bool Reopen(int& width, int& height) override {
        return !Lost() && CCameraDS::Reopen(width, height);
    }

  private:
    bool Lost() const { return m_lost != nullptr && m_lost->load(); }

    std::atomic<long>& m_frames;
    const std::atomic<bool>* m_lost;
};

// Stands in for the main window: takes the end message and releases the cameras, as the
// window's handler does.
class BenchWindow : public QObject {
  public:
    intptr_t OnWindowMessage(const platform::WindowMessage& msg) {
        if (msg.id == WM_CAPTURE_ENDED) {
            ended = Clock::now();
            TakeCameras(g_sessions);  // closes them
            QCoreApplication::quit();
        }
        return 0;
    }
    bool event(QEvent* e) override {
        return platform::DispatchWindowMessage(
                   e,
                   [this](const platform::WindowMessage& msg) { return OnWindowMessage(msg); }) ||
               QObject::event(e);
    }
    Clock::time_point ended;
};

// "closed <path>: ... <w> pictures written, <r> frames repeated, <d> pictures dropped, <s>
// surplus", logged by each recording as it closes.
struct ClosedLine {
    std::string path;
    long written = 0;
    long repeated = 0;
    long dropped = 0;
};
std::mutex g_logMutex;
std::vector<ClosedLine> g_closed;
long g_faceSearches = -1;

void TakeLog(QtMsgType type, const QMessageLogContext&, const QString& text) {
    static const QRegularExpression closed(
        R"(^closed (.*): -?\d+ bytes, \d+ frames at \d+ fps \([^)]*\), (\d+) pictures written, )"
        R"((\d+) frames repeated, (\d+) pictures dropped)");
    static const QRegularExpression searched(R"(^face search ended after (\d+) frames)");
    const QRegularExpressionMatch m = closed.match(text);
    const QRegularExpressionMatch s = searched.match(text);
    if (s.hasMatch()) {
        std::lock_guard lock(g_logMutex);
        g_faceSearches = s.captured(1).toLong();
    } else if (m.hasMatch()) {
        std::lock_guard lock(g_logMutex);
        g_closed.push_back({m.captured(1).toStdString(), m.captured(2).toLong(),
                            m.captured(3).toLong(), m.captured(4).toLong()});
    } else if (type != QtInfoMsg && type != QtDebugMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

long RssKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + key.size());
        }
    }
    return 0;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// The face photograph at 640 x 480.
cv::Mat FacePicture() {
    const cv::Mat photo = cv::imread(kFacePhoto, cv::IMREAD_COLOR);
    cv::Mat picture;
    if (!photo.empty()) {
        cv::resize(photo, picture, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_AREA);
    }
    return picture;
}

// A 640 x 480 file at 25 frames a second of the face photograph drifting sideways, with a frame
// counter; ten seconds, played in a loop.
bool WriteVideo(const std::string& path) {
    const cv::Mat picture = FacePicture();
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           TestPatternSource::kFramesPerSecond, cv::Size(kWidth, kHeight));
    if (picture.empty() || !writer.isOpened()) {
        return false;
    }
    cv::Mat frame;
    for (int i = 0; i < 250; ++i) {
        const int shift = (i % 50 < 25 ? i % 50 : 50 - i % 50) * 2;
        const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, shift - 25, 0, 1, 0);
        cv::warpAffine(picture, frame, move, picture.size(), cv::INTER_NEAREST,
                       cv::BORDER_REPLICATE);
        cv::putText(frame, std::to_string(i), cv::Point(20, 460), cv::FONT_HERSHEY_SIMPLEX, 1.0,
                    cv::Scalar(255, 255, 255), 2);
        writer.write(frame);
    }
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The cost of marking one 640 x 480 frame, step by step, in this process with nothing else
// running in it.
void MeasureMarking(const char* what, const cv::Mat& frame, FaceCascade& cascade) {
    constexpr int kRounds = 40;
    std::vector<double> grey, reduce, equalise, detect, circles, cell;
    size_t faces = 0;
    BenchCanvas canvas;
    CellDrawing drawing;
    for (int i = 0; i < kRounds; ++i) {
        cv::Mat marked = frame.clone();
        const auto t0 = Clock::now();
        const cv::Mat g = GreyOf(marked);
        const auto t1 = Clock::now();
        cv::Mat r = Reduce(g);
        const auto t2 = Clock::now();
        Equalise(r);
        const auto t3 = Clock::now();
        const std::vector<cv::Rect> found = cascade.Detect(r);
        const auto t4 = Clock::now();
        std::vector<FaceCircle> marks;
        for (size_t k = 0; k < found.size(); ++k) {
            marks.push_back(CircleFor(found[k], static_cast<int>(k)));
        }
        DrawFaceCircles(marked, marks);
        const auto t5 = Clock::now();
        grey.push_back(Ms(t1 - t0));
        reduce.push_back(Ms(t2 - t1));
        equalise.push_back(Ms(t3 - t2));
        detect.push_back(Ms(t4 - t3));
        circles.push_back(Ms(t5 - t4));
        faces = found.size();
    }
    // On its own: the detector's threads would still be busy right after a detection.
    YuvFrame planes;
    PictureScaler().ToPlanes(frame, planes);
    for (int i = 0; i < kRounds; ++i) {
        const auto t0 = Clock::now();
        DrawFrameToCell(planes, {}, kWidth, kHeight, &canvas, drawing);
        cell.push_back(Ms(Clock::now() - t0));
    }
    const double total =
        Median(grey) + Median(reduce) + Median(equalise) + Median(detect) + Median(circles);
    std::printf("\nmarking one 640x480 frame of %s (%zu face%s found), median of %d:\n", what,
                faces, faces == 1 ? "" : "s", kRounds);
    auto row = [&](const char* name, const std::vector<double>& v) {
        std::printf("  %-36s %8.2f ms %6.1f%%\n", name, Median(v), 100 * Median(v) / total);
    };
    row("grey conversion", grey);
    row("bilinear resize to 492x369", reduce);
    row("histogram equalisation", equalise);
    row("Haar detection (1.1, 2, 30x30)", detect);
    row("circles", circles);
    std::printf("  %-36s %8.2f ms -> at most %.1f marked frames/s\n", "in all", total,
                1000 / total);
    std::printf("  %-36s %8.2f ms (a second drawing of each frame, left out here)\n",
                "drawing the frame into a 640x480 cell", Median(cell));
}

void MeasureMarking() {
    FaceCascade cascade;
    if (!cascade.Load(kCascade)) {
        std::printf("no cascade at %s\n", kCascade);
        return;
    }
    const cv::Mat photo = FacePicture();
    if (!photo.empty()) {
        MeasureMarking("the face photograph", photo, cascade);
    }
    cv::Mat pattern;
    TestPatternSource::Draw(100, cv::Size(kWidth, kHeight), pattern);
    MeasureMarking("the test pattern", pattern, cascade);
}

struct FileFigures {
    int frames = 0;
    double fps = 0;
};

// Decodes the whole recording: frames in it and its frame rate.
FileFigures ReadBack(const std::string& path) {
    cv::VideoCapture video(path, cv::CAP_FFMPEG);
    FileFigures figures;
    if (!video.isOpened()) {
        return figures;
    }
    figures.fps = video.get(cv::CAP_PROP_FPS);
    while (video.grab()) {
        ++figures.frames;
    }
    return figures;
}

struct Options {
    int seconds = 20;
    bool files = false;
    bool faces = false;
    bool inPass = false;
    bool loss = false;
    bool mixed = false;
    cv::Size size{kWidth, kHeight};  // of the test pattern
    std::vector<int> cameras{1, 4, 8};
};

// One monitoring run of n cameras in this process.
int RunChild(int n, const Options& options) {
    qInstallMessageHandler(TakeLog);
    // Removed with everything in it when the run ends.
    const TempDir folder;
    const std::string dir = folder.Path();
    std::vector<StreamSourceEntry> sources;
    if (options.files) {
        if (!WriteVideo(dir + "source.avi")) {
            std::fprintf(stderr, "cannot write the source video\n");
            return 1;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (options.files) {
            sources.push_back({dir + "source.avi", "file", StreamKind::kFile});
        } else {
            sources.push_back({"testpattern", "pattern", StreamKind::kTestPattern});
        }
    }
    SetStreamSourceReader([sources] { return sources; });
    // The sources come after any V4L2 camera of this machine.
    const int first = CCameraDS::GetDeviceCount() - n;

    g_settings.m_strIniPath = dir + "Warden.ini";
    g_settings.Reload();  // none there: every setting at its default, labels printed
    g_settings.m_nFaceDetect = options.faces ? 1 : 0;
    const GridShape grid = ChooseGrid(n);
    int cellWidth = 0;
    int cellHeight = 0;
    CellSizeFor(kPreviewWidth, kPreviewHeight, grid, cellWidth, cellHeight);
    g_nCellWidth.store(cellWidth);
    g_nCellHeight.store(cellHeight);

    std::vector<std::unique_ptr<BenchCanvas>> cells;
    std::vector<std::unique_ptr<std::atomic<long>>> grabbed;
    for (int i = 0; i < n; ++i) {
        cells.push_back(std::make_unique<BenchCanvas>());
        grabbed.push_back(std::make_unique<std::atomic<long>>(0));
        CameraSession session;
        session.m_nDevice = first + i;
        session.m_strName = "camera " + std::to_string(i + 1);
        session.m_nWidth = options.size.width;
        session.m_nHeight = options.size.height;
        session.m_strFile = dir + "camera-" + std::to_string(i + 1) + ".avi";
        session.m_hCellWnd = cells.back().get();
        g_sessions.push_back(std::move(session));
    }

    RecordStore records;
    records.Open(dir + "video.db");
    BenchWindow window;
    // Each camera reads the wall clock once per frame, for its label.
    std::atomic<long> passes{0};
    platform::SetWallClockSource([&passes] {
        ++passes;
        return std::chrono::system_clock::now();
    });

    CaptureContext context;
    context.reportEnd = [&window](std::stop_token stop) {
        platform::SendWindowMessage(&window, WM_CAPTURE_ENDED, 0, 0, stop);
    };
    context.savePath = dir;
    context.recordDbPath = dir + "video.db";
    context.records = &records;
    context.fps = kRecordFps;
    context.faceCascadePath = kCascade;
    // The cameras report what they recorded here.
    const auto control = std::make_shared<MonitorControl>(platform::WallClockNow(), std::string());
    context.control = control;
    context.faceMarking =
        options.inPass ? FaceMarkingMode::kInEveryPass : FaceMarkingMode::kBesideTheLoop;
    std::atomic<int> made{0};
    std::atomic<bool> lost{false};
    context.makeCamera = [&]() -> std::unique_ptr<CCameraDS> {
        const int i = made++ % n;
        return std::make_unique<CountingCamera>(*grabbed[i],
                                                options.loss && i == 0 ? &lost : nullptr);
    };

    // Memory once the program is up, before any camera.
    const long baseKb = RssKb("VmRSS");
    std::vector<std::pair<double, long>> rss;  // (seconds into the run, kB)
    const double cpuBefore = CpuSeconds();
    const Clock::time_point start = Clock::now();
    g_nCaptureCommand.store(kCaptureRun);
    auto thread = platform::StartWorkerThread(
        [context](std::stop_token stop) { return CaptureThreadProc(context, stop); });

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { rss.emplace_back(Seconds(Clock::now() - start), RssKb("VmRSS")); });
    sampler.start(500);
    // In the loss run: counts at each third, and when the lost camera delivered again.
    struct Third {
        std::vector<long> frames;
        std::vector<int> paints;
        std::vector<uint64_t> recorded;
    };
    std::vector<Third> thirds;
    auto sampleThird = [&] {
        Third t;
        for (int i = 0; i < n; ++i) {
            t.frames.push_back(grabbed[i]->load());
            t.paints.push_back(cells[i]->Paints());
            t.recorded.push_back(control->Recorded(g_sessions[i].m_nDevice));
        }
        thirds.push_back(std::move(t));
    };
    Clock::time_point restored;
    Clock::time_point back;
    long framesAtRestore = 0;
    QTimer watcher;
    if (options.loss) {
        QTimer::singleShot(options.seconds * 1000 / 3, [&] {
            sampleThird();
            lost = true;
        });
        QTimer::singleShot(options.seconds * 2000 / 3, [&] {
            sampleThird();
            framesAtRestore = grabbed[0]->load();
            restored = Clock::now();
            lost = false;
            watcher.start(5);
        });
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (grabbed[0]->load() > framesAtRestore) {
                back = Clock::now();
                watcher.stop();
            }
        });
    }
    Clock::time_point stopped;
    long passesAtStop = 0;
    QTimer::singleShot(options.seconds * 1000, [&] {
        if (options.loss) {
            sampleThird();
        }
        stopped = Clock::now();
        passesAtStop = passes.load();
        sampler.stop();
        g_nCaptureCommand.store(kCaptureStop);
    });
    QCoreApplication::exec();
    thread.reset();
    const double cpu = CpuSeconds() - cpuBefore;
    const double run = Seconds(stopped - start);
    const long peakKb = RssKb("VmHWM");

    long frames = 0;
    for (const auto& g : grabbed) {
        frames += g->load();
    }
    std::printf("\n%d camera%s (%s, %dx%d), cells %dx%d, faces %s, %d s\n", n, n == 1 ? "" : "s",
                options.files ? "video files of the face photograph" : "test pattern",
                options.files ? kWidth : options.size.width,
                options.files ? kHeight : options.size.height, cellWidth, cellHeight,
                options.faces ? (options.inPass ? "on, searched in the pass" : "on") : "off",
                options.seconds);
    // Every camera labels each of its frames with the time it reads then.
    std::printf("  labels per second        %.1f\n", passesAtStop / run);
    std::printf("  %-8s %10s %10s %14s %10s %10s %9s\n", "camera", "frames/s", "paints/s",
                "written/s file", "file s", "wall s", "diff");
    double worstDiff = 0;
    double worstRefresh = 1e9;
    for (int i = 0; i < n; ++i) {
        const std::string path = g_sessions[i].m_strFile;
        const FileFigures file = ReadBack(path);
        ClosedLine stats;
        {
            std::lock_guard lock(g_logMutex);
            for (const ClosedLine& c : g_closed) {
                if (c.path == path) {
                    stats = c;
                }
            }
        }
        // The file runs from its first picture, which follows the cell's first paint at once,
        // to its close, just before the end message.
        const double wall = Seconds(window.ended - cells[i]->First());
        const double length = file.fps > 0 ? file.frames / file.fps : 0;
        const double diff = wall > 0 ? (length - wall) / wall : 0;
        worstDiff = std::max(worstDiff, std::abs(diff));
        const double refresh = grabbed[i]->load() / run;
        worstRefresh = std::min(worstRefresh, refresh);
        std::printf("  #%-7d %10.1f %10.1f %14.2f %10.2f %10.2f %8.2f%%\n", i + 1, refresh,
                    cells[i]->Paints() / run, stats.written / wall, length, wall, 100 * diff);
        if (stats.dropped > 0) {
            std::printf("           %ld pictures dropped by the writer\n", stats.dropped);
        }
    }
    std::printf("  slowest camera refresh   %.1f frames/s\n", worstRefresh);
    if (options.loss && thirds.size() == 3) {
        const double third = run / 3;
        const char* names[] = {"first third (all up)", "second third (#1 lost)",
                               "last third (#1 back)"};
        for (int t = 0; t < 3; ++t) {
            double refresh = 0;
            double recorded = 0;
            double worst = 1e9;
            for (int i = 1; i < n; ++i) {
                const auto frames = thirds[t].frames[i] - (t > 0 ? thirds[t - 1].frames[i] : 0);
                const auto written =
                    thirds[t].recorded[i] - (t > 0 ? thirds[t - 1].recorded[i] : 0);
                refresh += frames / third;
                recorded += written / third;
                worst = std::min(worst, frames / third);
            }
            std::printf(
                "  %-24s healthy cameras: %.1f frames/s live (slowest %.1f), %.2f "
                "recorded/s\n",
                names[t], refresh / (n - 1), worst, recorded / (n - 1));
        }
        if (back > restored) {
            std::printf("  lost camera back after   %.2f s\n", Seconds(back - restored));
        } else {
            std::printf("  lost camera back after   never\n");
        }
    }
    if (options.faces && g_faceSearches >= 0) {
        std::printf("  faces searched           %.1f frames/s per camera (beside the loop)\n",
                    g_faceSearches / run / n);
    }
    std::printf("  worst file length        %.2f%% off the wall time\n", 100 * worstDiff);
    std::printf("  CPU per camera frame     %.2f ms (%.0f%% of one core in all, %ld frames)\n",
                frames > 0 ? 1000 * cpu / frames : 0.0, 100 * cpu / Seconds(window.ended - start),
                frames);
    // Memory a quarter and half into the run and at its end; growth from the middle on, when
    // every buffer has been made (a file source has also started over once).
    auto rssAt = [&](double t) {
        for (const auto& [when, kb] : rss) {
            if (when >= t) {
                return kb;
            }
        }
        return rss.empty() ? 0L : rss.back().second;
    };
    const long early = rssAt(run / 4);
    const long middle = rssAt(run / 2);
    const long late = rss.empty() ? 0 : rss.back().second;
    const double growth = (late - middle) / 1024.0;
    std::printf(
        "  resident memory          peak %.1f MB, %.1f MB before the cameras, "
        "%.1f MB per camera above that\n",
        peakKb / 1024.0, baseKb / 1024.0, (peakKb - baseKb) / 1024.0 / n);
    std::printf(
        "  memory over the run      %.1f MB at %.0f s, %.1f MB at %.0f s, %.1f MB at %.0f s: "
        "%+.1f MB since the middle (%s)\n",
        early / 1024.0, run / 4, middle / 1024.0, run / 2, late / 1024.0, run, growth,
        std::abs(growth) < 2.0 ? "flat" : "growing");
    std::fflush(stdout);
    g_sessions.clear();
    return 0;
}

// What the activity meter costs a camera's thread for each 640x480 frame, read from its luma
// plane: the median of many.
class NullActivitySink : public ActivitySink {
  public:
    void Put(const ActivitySecond&) override {}
};

void MeasureActivity() {
    NullActivitySink sink;
    ActivityMeter meter(1, sink);
    YuvFrame frames[2];
    TestPatternSource::Draw(10, cv::Size(kWidth, kHeight), frames[0]);
    TestPatternSource::Draw(11, cv::Size(kWidth, kHeight), frames[1]);
    std::vector<double> ms;
    Clock::time_point t = Clock::now();
    cv::Mat grey;
    for (int i = 0; i < 500; ++i) {
        const Clock::time_point start = Clock::now();
        // As the camera's thread measures: the grey of the clean frame, then the meter.
        HalfGrey(frames[i % 2].Grey(), grey);
        meter.Add(grey, 0, t);
        ms.push_back(Ms(Clock::now() - start));
        t += std::chrono::milliseconds(40);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("activity score: %.3f ms a 640x480 frame (median of 500), p95 %.3f ms\n",
                ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
}

// Distinct pictures in a recording of the test frames: frames that differ from the one before.
int DistinctPictures(const std::string& path) {
    cv::VideoCapture video(path, cv::CAP_FFMPEG);
    cv::Mat frame;
    int distinct = 0;
    int previous = -2;
    while (video.isOpened() && video.read(frame)) {
        const int index = ReadTestFrameIndex(frame);
        distinct += index != previous ? 1 : 0;
        previous = index;
    }
    return distinct;
}

// Four network cameras at their own paces beside one another, recorded at 25 frames a second.
int RunMixed(const Options& options) {
    qInstallMessageHandler(TakeLog);
    // Removed with everything in it when the run ends.
    const TempDir folder;
    const std::string dir = folder.Path();
    const double rates[] = {25.0, 5.0, 2.0, 25.0};
    std::vector<std::unique_ptr<MjpegHttpServer>> servers;
    std::vector<StreamSourceEntry> sources;
    for (int i = 0; i < 4; ++i) {
        servers.push_back(std::make_unique<MjpegHttpServer>(
            cv::Size(kWidth, kHeight), rates[i], 0,
            i == 3 ? MjpegHttpServer::Behaviour::kSilent : MjpegHttpServer::Behaviour::kStream));
        sources.push_back({"http://127.0.0.1:" + std::to_string(servers.back()->port()) + "/",
                           "net", StreamKind::kNetwork});
    }
    SetStreamSourceReader([sources] { return sources; });
    const int first = CCameraDS::GetDeviceCount() - 4;
    g_settings.m_strIniPath = dir + "Warden.ini";
    g_settings.Reload();  // none there: every setting at its default, labels printed
    g_settings.m_nFaceDetect = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    CellSizeFor(kPreviewWidth, kPreviewHeight, ChooseGrid(4), cellWidth, cellHeight);
    g_nCellWidth.store(cellWidth);
    g_nCellHeight.store(cellHeight);
    std::vector<std::unique_ptr<BenchCanvas>> cells;
    std::vector<std::unique_ptr<std::atomic<long>>> grabbed;
    for (int i = 0; i < 4; ++i) {
        cells.push_back(std::make_unique<BenchCanvas>());
        grabbed.push_back(std::make_unique<std::atomic<long>>(0));
        CameraSession session;
        session.m_nDevice = first + i;
        session.m_strName = "camera " + std::to_string(i + 1);
        session.m_nWidth = kWidth;
        session.m_nHeight = kHeight;
        session.m_strFile = dir + "camera-" + std::to_string(i + 1) + ".avi";
        session.m_hCellWnd = cells.back().get();
        g_sessions.push_back(std::move(session));
    }
    RecordStore records;
    BenchWindow window;
    CaptureContext context;
    context.reportEnd = [&window](std::stop_token stop) {
        platform::SendWindowMessage(&window, WM_CAPTURE_ENDED, 0, 0, stop);
    };
    context.savePath = dir;
    context.recordDbPath = dir + "video.db";
    context.records = &records;
    context.fps = 25;
    std::atomic<int> made{0};
    context.makeCamera = [&]() -> std::unique_ptr<CCameraDS> {
        return std::make_unique<CountingCamera>(*grabbed[made++ % 4], nullptr);
    };
    g_nCaptureCommand.store(kCaptureRun);
    auto thread = platform::StartWorkerThread(
        [context](std::stop_token stop) { return CaptureThreadProc(context, stop); });
    // Counted from the first picture of each camera on.
    std::vector<long> framesAt(4, 0);
    std::vector<int> paintsAt(4, 0);
    Clock::time_point measuredFrom;
    QTimer::singleShot(3000, [&] {
        measuredFrom = Clock::now();
        for (int i = 0; i < 4; ++i) {
            framesAt[i] = grabbed[i]->load();
            paintsAt[i] = cells[i]->Paints();
        }
    });
    std::vector<long> frames(4, 0);
    std::vector<int> paints(4, 0);
    double measured = 0;
    QTimer::singleShot((options.seconds + 3) * 1000, [&] {
        measured = Seconds(Clock::now() - measuredFrom);
        for (int i = 0; i < 4; ++i) {
            frames[i] = grabbed[i]->load() - framesAt[i];
            paints[i] = cells[i]->Paints() - paintsAt[i];
        }
        g_nCaptureCommand.store(kCaptureStop);
    });
    QCoreApplication::exec();
    thread.reset();
    std::printf(
        "\n--mixed: network cameras at 25, 5 and 2 frames a second and a silent one, "
        "recorded at 25, %d s\n",
        options.seconds);
    std::printf("  %-8s %10s %10s %8s %14s %12s %8s\n", "camera", "own fps", "paints/s", "live %",
                "file distinct", "delivered", "file %");
    for (int i = 0; i < 4; ++i) {
        const long delivered = grabbed[i]->load();
        const int distinct = DistinctPictures(g_sessions[i].m_strFile);
        const double own = frames[i] / measured;
        const double live = paints[i] / measured;
        std::printf("  %-8d %10.2f %10.2f %7.1f%% %14d %12ld %7.1f%%\n", i + 1, own, live,
                    own > 0 ? 100.0 * live / own : 0.0, distinct, delivered,
                    delivered > 0 ? 100.0 * distinct / delivered : 0.0);
    }
    g_sessions.clear();
    return 0;
}

Options Parse(const QStringList& args) {
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--files") {
            options.files = true;
        } else if (a == "--faces") {
            options.faces = true;
        } else if (a == "--in-pass") {
            options.inPass = true;
        } else if (a == "--loss") {
            options.loss = true;
        } else if (a == "--mixed") {
            options.mixed = true;
        } else if (a == "--size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split('x');
            if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0) {
                options.size = cv::Size(wh[0].toInt(), wh[1].toInt());
            }
        } else if (a == "--cameras" && i + 1 < args.size()) {
            options.cameras.clear();
            for (const QString& c : args[++i].split(',')) {
                if (c.toInt() > 0) {
                    options.cameras.push_back(c.toInt());
                }
            }
        } else if (a.toInt() > 0) {
            options.seconds = a.toInt();
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const qsizetype child = args.indexOf("--child");
    if (child > 0 && child + 1 < args.size()) {
        const int n = args[child + 1].toInt();
        args.remove(child, 2);
        return RunChild(std::max(n, 1), Parse(args));
    }
    Options options = Parse(args);
    if (options.mixed) {
        return RunMixed(options);
    }
    if (options.loss) {
        options.cameras = {4};
    }
    std::printf(
        "monitor_bench: 640x480 cameras at 25 fps, recorded at %d fps, %d s each, "
        "%ld cores\n",
        kRecordFps, options.seconds, sysconf(_SC_NPROCESSORS_ONLN));
    MeasureActivity();
    if (options.faces) {
        MeasureMarking();
    }
    std::fflush(stdout);
    for (int n : options.cameras) {
        QStringList childArgs = args.mid(1);
        childArgs << "--child" << QString::number(n);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QCoreApplication::applicationFilePath(), childArgs);
        // A run takes its seconds plus the time to read the files back.
        if (!process.waitForFinished((options.seconds * 3 + 120) * 1000) ||
            process.exitCode() != 0) {
            std::fprintf(stderr, "the run with %d cameras failed\n", n);
            return 1;
        }
    }
    return 0;
}
