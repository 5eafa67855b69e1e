#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "monitor/CameraReader.h"
#include "monitor/FaceMarker.h"

class CCameraDS;
class QObject;
class RecordStore;

// Makes the camera object of one session; tests hand in cameras of their own.
using CameraFactory = std::function<std::unique_ptr<CCameraDS>()>;

// What a capture thread is given when monitoring starts.
struct CaptureContext {
    QObject* window = nullptr;                   // told of the end by WM_CAPTURE_ENDED, waited for
    std::atomic<uint32_t>* startTick = nullptr;  // set to the tick count when the thread begins
    std::string savePath;                        // photos go here
    std::string iniPath;                         // main/tmlabel is read from here
    std::string recordDbPath;                    // the recordings database
    RecordStore* records = nullptr;              // its one connection
    int fps = 8;                                 // of the recordings
    CameraFactory makeCamera;                    // the real camera when empty
    RecoveryTiming recovery;                     // how lost cameras are brought back
    std::string faceCascadePath;                 // loaded at every start; none marks no faces
    FaceMarkingMode faceMarking = FaceMarkingMode::kBesideTheLoop;
};

// The capture thread: opens the cameras of g_sessions, records each into its file, and runs
// passes until the command word is 0; then closes the recordings and sends WM_CAPTURE_ENDED,
// whose handler releases the cameras. A stop request on the token ends it without that message.
unsigned CaptureThreadProc(const CaptureContext& context, std::stop_token stop);

// The recording frame rate for a main/fps value: 8 for 0 or less, at most 60.
int RecordingFps(int configured);
