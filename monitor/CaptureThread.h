#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "monitor/CameraReader.h"
#include "monitor/FaceMarker.h"
#include "platform/WorkerThread.h"

class CCameraDS;
class LiveEvents;
class MonitorControl;
class RecordStore;
class RunNotices;

// Makes the camera object of one session; tests hand in cameras of their own.
using CameraFactory = std::function<std::unique_ptr<CCameraDS>()>;

// What a capture thread is given when monitoring starts.
struct CaptureContext {
    // The thread's last act: tells of the end, and waits until it has been heard; it must
    // return once the token asks to stop.
    std::function<void(std::stop_token)> reportEnd;
    RunNotices* notices = nullptr;               // told of storage and photos; none tells nobody
    std::atomic<uint32_t>* startTick = nullptr;  // set to the tick count when the thread begins
    std::string savePath;                        // photos go here
    std::string recordDbPath;                    // the recordings database
    RecordStore* records = nullptr;              // its one connection
    int fps = 8;                                 // of the recordings
    CameraFactory makeCamera;                    // the real camera when empty
    RecoveryTiming recovery;                     // how lost cameras are brought back
    std::string faceCascadePath;                 // loaded at every start; none marks no faces
    FaceMarkingMode faceMarking = FaceMarkingMode::kBesideTheLoop;
    // The segment and the window's requests, shared with the window; a run of its own when
    // empty (one segment, named by the sessions' files).
    std::shared_ptr<MonitorControl> control;
    // Where the cameras tell of events as they begin; none tells nobody.
    std::shared_ptr<LiveEvents> events;
    // How long stopping waits for a camera stuck in its driver before leaving it behind.
    std::chrono::milliseconds abandonAfter{1500};
    // The last run's cameras being closed: waited for, a while, before the cameras open again.
    std::vector<std::shared_ptr<platform::WorkerThread>> releasing;
};

// The capture thread: starts every camera of g_sessions at its own pace (each opens, shows and
// records on threads of its own, and a camera that fails to open is tried again in the
// background), turns photo requests of the command word into photos of every camera, and runs
// until the command word is 0; then closes the recordings and reports its end (the window's
// WM_CAPTURE_ENDED, whose handler releases the cameras). A stop request on the token ends it
// without that report.
unsigned CaptureThreadProc(const CaptureContext& context, std::stop_token stop);

// The recording frame rate for a main/fps value: 8 for 0 or less, at most 60.
int RecordingFps(int configured);
