// What a segment end and a shutdown cost an unattended station, on the real clocks: four cameras
// of 640 x 480 at 25 frames a second, two of them MJPEG-over-HTTP network cameras served from
// 127.0.0.1 and two test patterns, recorded at 8 frames a second.
//
//   cmake --build build --target segment_bench
//   ./build/bench/segment_bench [seconds]
//
// Segment end: each segment lasts `seconds` (default 6). For every camera it prints the length of
// the files before and after the boundary and the time the two files leave out: the time from
// the camera's first picture to the stop, less both files' lengths. The files are cut at whole
// frames, so up to one frame (0.125 s) of that is rounding, not a gap. Where the engine rotates
// files, the segment ends the way the window ends it; elsewhere the way it did before, by
// stopping every camera and starting them again.
//
// Shutdown: the same four cameras, the first network camera stalled (connected, sending
// nothing) and a fifth whose server accepts and never answers; how long the stop takes from the
// command to the end of the capture thread.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>

#include <opencv2/videoio.hpp>

#include "camera/CameraDS.h"
#include "camera/CameraList.h"
#include "camera/StreamSource.h"
#include "monitor/CameraSession.h"
#include "monitor/CaptureThread.h"
#include "monitor/CellCanvas.h"
#include "monitor/Grid.h"
#include "platform/DeviceContext.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "support/MjpegHttpServer.h"
#include "support/TempDir.h"

#if __has_include("monitor/MonitorControl.h")
#include "monitor/MonitorControl.h"
#define WARDEN_ROTATES 1
#else
#define WARDEN_ROTATES 0
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFps = 8;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A preview cell without a window, remembering its first paint.
class BenchCanvas : public CellCanvas {
  public:
    void Paint(int width, int height,
               const std::function<void(platform::DeviceContext&)>& draw) override {
        std::lock_guard lock(m_mutex);
        if (m_image.width() != width || m_image.height() != height) {
            m_image = QImage(width, height, QImage::Format_RGB32);
        }
        platform::DeviceContext dc(m_image);
        draw(dc);
        if (m_paints++ == 0) {
            m_first = Clock::now();
        }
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
};

// Stands in for the main window: takes the end message and releases the cameras.
class BenchWindow : public QObject {
  public:
    intptr_t OnWindowMessage(const platform::WindowMessage& msg) {
        if (msg.id == WM_CAPTURE_ENDED) {
            ended = Clock::now();
            done = true;
            TakeCameras(g_sessions);  // closes them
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
    bool done = false;
};

int Frames(const std::string& path) {
    cv::VideoCapture video(path, cv::CAP_FFMPEG);
    int frames = 0;
    while (video.isOpened() && video.grab()) {
        ++frames;
    }
    return frames;
}

// Runs the event loop until the capture thread reported its end.
void WaitEnded(BenchWindow& window) {
    while (!window.done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    window.done = false;
}

struct Rig {
    const TempDir folder;  // removed with everything in it when the rig goes
    const std::string dir = folder.Path();
    std::vector<std::unique_ptr<MjpegHttpServer>> servers;
    std::vector<std::unique_ptr<BenchCanvas>> cells;
    RecordStore records;
    BenchWindow window;

    Rig() {
        g_settings.m_strIniPath = dir + "Warden.ini";
        g_settings.Reload();  // none there: every setting at its default, labels printed
        g_settings.m_nFaceDetect = 0;
        g_nCellWidth.store(478);
        g_nCellHeight.store(358);
    }

    // Network cameras first, then test patterns, then any extra sources.
    void UseSources(int network, int patterns, std::vector<StreamSourceEntry> extra = {}) {
        std::vector<StreamSourceEntry> sources;
        for (int i = 0; i < network; ++i) {
            servers.push_back(std::make_unique<MjpegHttpServer>(cv::Size(640, 480), 25.0));
            sources.push_back({"http://127.0.0.1:" + std::to_string(servers.back()->port()) + "/",
                               "net", StreamKind::kNetwork});
        }
        for (int i = 0; i < patterns; ++i) {
            sources.push_back({"testpattern", "pattern", StreamKind::kTestPattern});
        }
        sources.insert(sources.end(), extra.begin(), extra.end());
        SetStreamSourceReader([sources] { return sources; });
        const int first = CCameraDS::GetDeviceCount() - static_cast<int>(sources.size());
        for (size_t i = 0; i < sources.size(); ++i) {
            cells.push_back(std::make_unique<BenchCanvas>());
            CameraSession session;
            session.m_nDevice = first + static_cast<int>(i);
            session.m_strName = "camera " + std::to_string(i + 1);
            session.m_nWidth = 640;
            session.m_nHeight = 480;
            session.m_strFile = dir + "A #" + std::to_string(i + 1) + ".avi";
            session.m_hCellWnd = cells.back().get();
            g_sessions.push_back(std::move(session));
        }
    }

    CaptureContext Context() {
        CaptureContext context;
        context.reportEnd = [this](std::stop_token stop) {
            platform::SendWindowMessage(&window, WM_CAPTURE_ENDED, 0, 0, stop);
        };
        context.savePath = dir;
        context.recordDbPath = dir + "video.db";
        context.records = &records;
        context.fps = kFps;
        return context;
    }
};

void SegmentEnd(int seconds) {
    Rig rig;
    rig.UseSources(2, 2);
    CaptureContext context = rig.Context();
#if WARDEN_ROTATES
    auto control = std::make_shared<MonitorControl>(std::chrono::system_clock::now(), rig.dir);
    context.control = control;
#endif
    g_nCaptureCommand.store(kCaptureRun);
    auto thread = platform::StartWorkerThread(
        [context](std::stop_token stop) { return CaptureThreadProc(context, stop); });
    const Clock::time_point begin = Clock::now();
    while (Clock::now() - begin < std::chrono::seconds(seconds)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const size_t n = g_sessions.size();
    std::vector<std::string> second(n);
#if WARDEN_ROTATES
    // The window's segment end: new names, the cameras stay.
    control->Rotate(std::chrono::system_clock::now(), rig.dir + "B/");
    ::mkdir((rig.dir + "B/").c_str(), 0755);
    for (size_t i = 0; i < n; ++i) {
        second[i] = rig.dir + "B/" + platform::FormatLocalTime(control->Segment().start, "%H%M%S") +
                    " #" + std::to_string(g_sessions[i].m_nDevice + 1) + ".avi";
    }
    std::printf("segment end by rotating the files\n");
#else
    // Before: the segment end stopped the loop, released every camera and started again.
    g_nCaptureCommand.store(kCaptureStop);
    WaitEnded(rig.window);
    thread.reset();
    for (size_t i = 0; i < n; ++i) {
        second[i] = rig.dir + "B #" + std::to_string(i + 1) + ".avi";
        g_sessions[i].m_strFile = second[i];
        g_sessions[i].m_bOpened = 0;
    }
    g_nCaptureCommand.store(kCaptureRun);
    thread = platform::StartWorkerThread(
        [context](std::stop_token stop) { return CaptureThreadProc(context, stop); });
    std::printf("segment end by stopping and starting every camera\n");
#endif
    const Clock::time_point boundary = Clock::now();
    while (Clock::now() - boundary < std::chrono::seconds(seconds)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const Clock::time_point stopped = Clock::now();
    g_nCaptureCommand.store(kCaptureStop);
    WaitEnded(rig.window);
    thread.reset();
    std::printf("camera            before (s)  after (s)  covered (s)  left out (s)\n");
    for (size_t i = 0; i < n; ++i) {
        const double a = Frames(rig.dir + "A #" + std::to_string(i + 1) + ".avi") / double(kFps);
        const double b = Frames(second[i]) / double(kFps);
        const double covered = Seconds(stopped - rig.cells[i]->First());
        std::printf("%-16s  %10.3f  %9.3f  %11.3f  %12.3f\n",
                    i < 2 ? "network (MJPEG)" : "test pattern", a, b, covered, covered - a - b);
    }
    g_sessions.clear();
}

void Shutdown() {
    Rig rig;
    MjpegHttpServer silent(cv::Size(640, 480), 25.0, 0, MjpegHttpServer::Behaviour::kSilent);
    rig.UseSources(2, 2,
                   {{"http://127.0.0.1:" + std::to_string(silent.port()) + "/", "silent",
                     StreamKind::kNetwork}});
    CaptureContext context = rig.Context();
    g_nCaptureCommand.store(kCaptureRun);
    auto thread = platform::StartWorkerThread(
        [context](std::stop_token stop) { return CaptureThreadProc(context, stop); });
    const Clock::time_point begin = Clock::now();
    while (Clock::now() - begin < std::chrono::seconds(4)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    rig.servers[0]->Stall();
    while (Clock::now() - begin < std::chrono::seconds(5)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const Clock::time_point asked = Clock::now();
    g_nCaptureCommand.store(kCaptureStop);
    WaitEnded(rig.window);
    std::printf("shutdown with a stalled network camera and one that never answered: %.3f s\n",
                Seconds(rig.window.ended - asked));
    thread.reset();
    g_sessions.clear();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    SegmentEnd(seconds);
    Shutdown();
    return 0;
}
