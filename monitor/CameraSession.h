#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "camera/CameraDS.h"
#include "platform/WorkerThread.h"

class CellCanvas;

// One camera of the running monitoring segment.
struct CameraSession {
    std::unique_ptr<CCameraDS> m_pCamera;  // made by the capture thread
    CellCanvas* m_hCellWnd = nullptr;      // the camera's preview cell, owned by the window
    int m_nDevice = 0;
    std::string m_strName;
    int m_bOpened = 0;
    int m_nWidth = 0;  // requested, then delivered once opened
    int m_nHeight = 0;
    int m_nLabelX = 0;  // time label origin in the frame
    int m_nLabelY = 0;
    std::string m_strFile;  // this segment's recording file, as it was created
};

// The name a camera is shown and logged by: its name from the selection, else its device's name
// (a list chosen from the settings has none), else its number.
std::string ShownName(const std::string& name, int device);

// The session table: one record per camera of the running segment, empty while idle. Changed
// only while no capture thread runs or while it waits in its final message.
extern std::vector<CameraSession> g_sessions;

// Takes every camera out of the sessions. Destroying a camera closes it, which may wait on its
// device.
std::vector<std::unique_ptr<CCameraDS>> TakeCameras(std::vector<CameraSession>& sessions);

// Closes the sessions' cameras on a worker of its own, so the caller never waits on a device.
std::shared_ptr<platform::WorkerThread> ReleaseCamerasInBackground(
    std::vector<CameraSession>& sessions);

// Waits, at most `limit` in all, for earlier cameras to be closed, so a device is free before it
// is opened again.
void AwaitReleased(const std::vector<std::shared_ptr<platform::WorkerThread>>& releasing,
                   std::chrono::milliseconds limit, std::stop_token stop);
