#include "monitor/CaptureThread.h"

#include <QObject>

#include <algorithm>
#include <vector>

#include "camera/CameraDS.h"
#include "monitor/ActivityWriter.h"
#include "monitor/CameraRunner.h"
#include "monitor/CameraSession.h"
#include "monitor/FaceMarker.h"
#include "monitor/MonitorControl.h"
#include "monitor/MonitorLog.h"
#include "monitor/PhotoWriter.h"
#include "platform/Clock.h"
#include "platform/TickCount.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "recordings/UnlistedRecordings.h"
#include "shell/Globals.h"
#include "shell/Settings.h"

namespace {

// How long a start waits for the last run's cameras to let go of their devices.
constexpr std::chrono::milliseconds kReleaseWait{5000};

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kDefaultFps = 8;
constexpr int kMaxFps = 60;
// How long the loop waits for a new command before it looks at a photo request's report; a
// command wakes it at once.
constexpr auto kCommandPoll = 10ms;
// How long a photo request waits for the cameras that deliver before it is reported.
constexpr auto kPhotoWait = 2s;

std::unique_ptr<CCameraDS> MakeCamera(const CaptureContext& context) {
    return context.makeCamera ? context.makeCamera() : std::make_unique<CCameraDS>();
}

// The cameras of one run, each at its own pace.
class CameraRun {
  public:
    CameraRun(const CaptureContext& context, bool printLabel)
        : m_control(context.control ? context.control
                                    : std::make_shared<MonitorControl>(platform::WallClockNow(),
                                                                       std::string())),
          m_faces(context.faceCascadePath, context.faceMarking),
          m_photos(context.notices) {
        if (context.records != nullptr) {
            m_activity = std::make_unique<ActivityWriter>(*context.records, context.recordDbPath);
        }
        CameraRunShared shared;
        shared.context = &context;
        shared.activity = m_activity.get();
        shared.events = context.events.get();
        shared.control = m_control.get();
        shared.faces = &m_faces;
        shared.photos = &m_photos;
        shared.photoRequests = &m_requests;
        shared.printLabel = printLabel;
        for (const CameraSession& session : g_sessions) {
            m_runners.push_back(
                std::make_unique<CameraRunner>(session, MakeCamera(context), shared));
        }
    }

    // One look at the command word: a photo request becomes a request to every camera.
    void Poll() {
        if (g_nCaptureCommand.load() == kCapturePhoto) {
            const uint64_t request = m_requests.Ask(platform::WallClockNow());
            m_pendingReport = request;
            m_reportBy = SteadyClock::now() + kPhotoWait;
            // A stop made meanwhile stays; a second request before this one was taken is
            // served by it.
            int photo = kCapturePhoto;
            g_nCaptureCommand.compare_exchange_strong(photo, kCaptureRun);
        }
        if (m_pendingReport != 0 && (AllServed() || SteadyClock::now() >= m_reportBy)) {
            m_photos.Report(m_pendingReport);
            m_pendingReport = 0;
        }
    }

    // Ends every camera: a photo request already taken is served first, then all cameras stop
    // together and their recordings close side by side.
    void Stop(std::chrono::milliseconds abandonAfter) {
        if (m_pendingReport != 0) {
            while (!AllServed() && SteadyClock::now() < m_reportBy) {
                std::this_thread::sleep_for(kCommandPoll);
            }
            m_photos.Report(m_pendingReport);
            m_pendingReport = 0;
        }
        for (auto& runner : m_runners) {
            runner->RequestStop();
        }
        const auto deadline = SteadyClock::now() + abandonAfter;
        for (size_t i = 0; i < m_runners.size(); ++i) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - SteadyClock::now());
            m_runners[i]->Finish(g_sessions[i], std::max(left, 0ms));
        }
        m_runners.clear();
    }

  private:
    bool AllServed() const {
        const int delivering = static_cast<int>(std::count_if(
            m_runners.begin(), m_runners.end(), [](const auto& r) { return r->Delivering(); }));
        return m_requests.ServedCount() >= delivering;
    }

    std::shared_ptr<MonitorControl> m_control;
    FaceMarking m_faces;
    std::unique_ptr<ActivityWriter> m_activity;
    PhotoRequests m_requests;
    PhotoWriter m_photos;
    std::vector<std::unique_ptr<CameraRunner>> m_runners;  // after what they use
    uint64_t m_pendingReport = 0;
    SteadyClock::time_point m_reportBy;
};

}  // namespace

int RecordingFps(int configured) {
    if (configured <= 0) {
        return kDefaultFps;
    }
    return std::min(configured, kMaxFps);
}

unsigned CaptureThreadProc(const CaptureContext& context, std::stop_token stop) {
    // Only 1 prints the label.
    const bool printLabel = g_settings.m_nTimeLabel == 1;
    if (context.startTick != nullptr) {
        context.startTick->store(platform::GetTickCount());
    }
    if (context.records != nullptr) {
        EnterUnlistedRecordings(*context.records, context.recordDbPath, context.savePath);
    }
    AwaitReleased(context.releasing, kReleaseWait, stop);
    {
        CameraRun run(context, printLabel);
        // Running now, unless a stop came meanwhile; a photo asked for before is dropped.
        int photo = kCapturePhoto;
        g_nCaptureCommand.compare_exchange_strong(photo, kCaptureRun);
        qCInfo(lcMonitor) << "monitoring" << g_sessions.size() << "cameras";
        for (int command = g_nCaptureCommand.load();
             command != kCaptureStop && !stop.stop_requested();
             command = g_nCaptureCommand.WaitForChange(command, kCommandPoll, stop)) {
            run.Poll();
        }
        run.Stop(context.abandonAfter);
    }
    qCInfo(lcMonitor) << "monitoring stopped";
    if (!stop.stop_requested() && context.reportEnd) {
        // Stoppable: a window that stops waiting for this thread must not find it stuck here.
        context.reportEnd(stop);
    }
    return 0;
}
