#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "MonitorTestSupport.h"
#include "RecordingCanvas.h"
#include "monitor/CaptureThread.h"
#include "platform/WorkerThread.h"
#include "recordings/RecordDb.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"

// The capture thread run over g_sessions without a window, as monitoring start and the end
// handler do it: sessions with offscreen cells, a recordings database and message boxes answered
// OK, all in one folder. The settings (the settings file in the folder, face marking off) and
// the command word are put back when it goes.
class CaptureHarness {
  public:
    explicit CaptureHarness(std::string folder);
    ~CaptureHarness();
    CaptureHarness(const CaptureHarness&) = delete;
    CaptureHarness& operator=(const CaptureHarness&) = delete;

    // A session recording into `file` in the folder; its cell.
    RecordingCanvas& Add(int device, const std::string& name, const std::string& file,
                         cv::Size requested = {640, 480});
    // What the thread will be given; change it before Start.
    CaptureContext& Context() { return m_context; }

    void Start();
    // Asks the loop to stop, waits for its end message, and releases the cameras.
    void Stop();
    // True once the end message came.
    bool Ended() const { return m_window.Count(WM_CAPTURE_ENDED) > 0; }
    // Waits for the end message after a stop asked for elsewhere, then releases the thread.
    bool WaitEnded();

    RecordingCanvas& Cell(size_t i) { return *m_cells.at(i); }
    MessageCounter& Window() { return m_window; }
    NoticeCounter& Notices() { return m_notices; }
    RecordStore& Records() { return m_records; }
    std::vector<std::string> Boxes() const;
    // The file names of the recordings table, oldest first.
    std::vector<std::string> Rows();
    const std::string& Folder() const { return m_folder; }

  private:
    std::string m_folder;
    CAppSettings m_savedSettings;
    RecordStore m_records;
    MessageCounter m_window;
    NoticeCounter m_notices;
    std::atomic<uint32_t> m_startTick{0};
    CaptureContext m_context;
    std::vector<std::unique_ptr<RecordingCanvas>> m_cells;
    std::unique_ptr<platform::WorkerThread> m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_boxes;
};

// The names of the files in a folder matching the pattern, sorted.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& pattern = "*");
