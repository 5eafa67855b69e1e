#include "CaptureHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "monitor/CameraSession.h"
#include "platform/MessageBox.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"

CaptureHarness::CaptureHarness(std::string folder)
    : m_folder(std::move(folder)), m_savedSettings(g_settings) {
    g_settings.m_strIniPath = m_folder + "Warden.ini";
    g_settings.Reload();  // no file yet: every setting at its default
    g_settings.m_nFaceDetect = 0;
    platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
        std::lock_guard lock(m_mutex);
        m_boxes.push_back(r.text);
        return platform::kIdOk;
    });
    m_context.reportEnd = [this](std::stop_token stop) {
        platform::SendWindowMessage(&m_window, WM_CAPTURE_ENDED, 0, 0, stop);
    };
    m_context.notices = &m_notices;
    m_context.startTick = &m_startTick;
    m_context.savePath = m_folder;
    m_context.recordDbPath = m_folder + "video.db";
    m_context.records = &m_records;
    m_context.fps = 8;
}

CaptureHarness::~CaptureHarness() {
    Stop();
    g_sessions.clear();
    platform::SetMessageBoxResponder(nullptr);
    g_settings = m_savedSettings;
    g_nCaptureCommand.store(kCaptureStop);
}

RecordingCanvas& CaptureHarness::Add(int device, const std::string& name, const std::string& file,
                                     cv::Size requested) {
    CameraSession session;
    session.m_nDevice = device;
    session.m_strName = name;
    session.m_nWidth = requested.width;
    session.m_nHeight = requested.height;
    session.m_strFile = m_folder + file;
    m_cells.push_back(std::make_unique<RecordingCanvas>());
    session.m_hCellWnd = m_cells.back().get();
    g_sessions.push_back(std::move(session));
    return *m_cells.back();
}

void CaptureHarness::Start() {
    g_nCaptureCommand.store(kCaptureRun);
    m_thread = platform::StartWorkerThread(
        [context = m_context](std::stop_token stop) { return CaptureThreadProc(context, stop); });
}

bool CaptureHarness::WaitEnded() {
    if (!m_thread) {
        return true;
    }
    const bool ended = QTest::qWaitFor([&] { return Ended(); }, 30000);
    // As the window's handler does once the thread reported its end.
    TakeCameras(g_sessions);  // closes them
    m_thread.reset();
    return ended;
}

void CaptureHarness::Stop() {
    if (m_thread) {
        g_nCaptureCommand.store(kCaptureStop);
        EXPECT_TRUE(WaitEnded());
    }
}

std::vector<std::string> CaptureHarness::Boxes() const {
    std::lock_guard lock(m_mutex);
    return m_boxes;
}

std::vector<std::string> CaptureHarness::Rows() {
    std::vector<std::string> names;
    RecordStore::Session db = m_records.Open(m_context.recordDbPath);
    if (const auto rows = db.Db().OldestRecordings(1000)) {
        for (const RecordRow& row : *rows) {
            names.push_back(row.filename);
        }
    }
    return names;
}

std::vector<std::string> FilesIn(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    for (const QString& name :
         QDir(QString::fromStdString(folder))
             .entryList({QString::fromStdString(pattern)}, QDir::Files, QDir::Name)) {
        names.push_back(name.toStdString());
    }
    return names;
}
