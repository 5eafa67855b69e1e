#include "monitor/CaptureThread.h"

#include <QObject>

#include <algorithm>
#include <vector>

#include "camera/CameraDS.h"
#include "monitor/CameraReader.h"
#include "monitor/CameraSession.h"
#include "monitor/DrawFrame.h"
#include "monitor/FaceMarker.h"
#include "monitor/Grid.h"
#include "monitor/LostSignal.h"
#include "monitor/MonitorLog.h"
#include "monitor/Photo.h"
#include "monitor/RecordDb.h"
#include "monitor/RecordingNames.h"
#include "monitor/TimeLabel.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/TickCount.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"

namespace {

constexpr int kDefaultFps = 8;
constexpr int kMaxFps = 60;
// With no camera to wait for, passes still come at about a camera's pace instead of spinning.
constexpr auto kIdlePass = std::chrono::milliseconds(40);

std::unique_ptr<CCameraDS> MakeCamera(const CaptureContext& context) {
    return context.makeCamera ? context.makeCamera() : std::make_unique<CCameraDS>();
}

std::string ShownName(const CameraSession& session) {
    return ::ShownName(session.m_strName, session.m_nDevice);
}

void NoteCannotRecord(const CaptureContext& context) {
    platform::PostWindowMessage(context.window, WM_STORAGE_NOTICE, kNoticeCannotRecord);
}

// Opens the recording of an opened camera and enters it in the database.
void StartRecording(const CaptureContext& context, CameraSession& session) {
    FrameWriterOptions options;
    options.clock = [] { return platform::SteadyClockNow(); };
    session.m_pWriter = FrameWriter::Open(
        session.m_strFile, cv::Size(session.m_nWidth, session.m_nHeight), context.fps, options);
    if (!session.m_pWriter) {
        NoteCannotRecord(context);
        return;
    }
    session.m_strFile = session.m_pWriter->Path();
    if (context.records != nullptr) {
        context.records->MarkRecording(session.m_strFile, true);
        RecordStore::Session db = context.records->Open(context.recordDbPath);
        db.Db().InsertRecording(session.m_strFile);
    }
}

void OpenCameras(const CaptureContext& context) {
    const TimeLabel label;
    for (CameraSession& session : g_sessions) {
        session.m_pCamera = MakeCamera(context);
        if (!session.m_pCamera) {
            continue;
        }
        if (session.m_pCamera->Open(session.m_nDevice, false, session.m_nWidth,
                                    session.m_nHeight)) {
            session.m_bOpened = 1;
            const cv::Point origin = label.OriginFor({session.m_nWidth, session.m_nHeight});
            session.m_nLabelX = origin.x;
            session.m_nLabelY = origin.y;
            qCInfo(lcMonitor).nospace()
                << "camera " << session.m_nDevice + 1 << " \"" << ShownName(session).c_str()
                << "\" opened at " << session.m_nWidth << "x" << session.m_nHeight;
            StartRecording(context, session);
        } else {
            session.m_bOpened = 0;
            qCWarning(lcMonitor).nospace() << "camera " << session.m_nDevice + 1 << " \""
                                           << ShownName(session).c_str() << "\" failed to open";
            // A list chosen from the settings has no names: the box names the device instead.
            platform::ShowMessageBox(nullptr, "摄像头打开失败：" + ShownName(session));
        }
    }
}

void CloseRecordings(const CaptureContext& context) {
    bool failed = false;
    for (CameraSession& session : g_sessions) {
        if (!session.m_pWriter) {
            continue;
        }
        session.m_pWriter->Close();
        failed = failed || session.m_pWriter->Failed();
        session.m_pWriter.reset();
        if (context.records != nullptr) {
            context.records->MarkRecording(session.m_strFile, false);
        }
    }
    if (failed) {
        NoteCannotRecord(context);
    }
}

class PassRunner {
  public:
    PassRunner(const CaptureContext& context, bool printLabel)
        : m_context(context),
          m_printLabel(printLabel),
          m_faces(context.faceCascadePath, context.faceMarking),
          m_readers(g_sessions.size()),
          m_frames(g_sessions.size()),
          m_last(g_sessions.size()),
          m_lost(g_sessions.size()) {
        for (size_t i = 0; i < g_sessions.size(); ++i) {
            const CameraSession& session = g_sessions[i];
            m_names.push_back(ShownName(session));
            if (session.m_bOpened == 1) {
                m_readers[i] = std::make_unique<CameraReader>(
                    *session.m_pCamera, cv::Size(session.m_nWidth, session.m_nHeight), m_names[i],
                    context.recovery);
            }
        }
    }

    // One pass over every opened camera.
    void Run(std::stop_token stop) {
        const auto started = std::chrono::steady_clock::now();
        const platform::WallTime now = platform::WallClockNow();
        const std::string text = TimeLabel::TextFor(now);
        const int passCommand = g_nCaptureCommand.load();

        bool waitsForCamera = false;
        for (auto& reader : m_readers) {
            if (reader) {
                waitsForCamera = waitsForCamera || !reader->IsDown();
                reader->Request();
            }
        }
        for (size_t i = 0; i < g_sessions.size(); ++i) {
            if (!m_readers[i]) {
                continue;
            }
            CameraSession& session = g_sessions[i];
            if (m_readers[i]->Take(m_frames[i])) {
                if (!m_lost[i].empty()) {
                    m_lost[i].release();
                    qCInfo(lcMonitor).nospace()
                        << "camera \"" << m_names[i].c_str() << "\" delivers again";
                }
                // Kept clean, for the picture shown should the camera be lost.
                m_frames[i].copyTo(m_last[i]);
                Show(session, m_frames[i], text, now, passCommand == kCapturePhoto);
            } else if (m_readers[i]->IsDown()) {
                // The timeline goes on: the cell and the recording show the loss.
                if (m_lost[i].empty()) {
                    qCWarning(lcMonitor).nospace()
                        << "camera \"" << m_names[i].c_str() << "\" stopped delivering";
                    m_lost[i] = LostSignalPicture(
                        m_last[i], cv::Size(session.m_nWidth, session.m_nHeight), m_names[i]);
                }
                m_lost[i].copyTo(m_frames[i]);
                Show(session, m_frames[i], text, now, false);
            }
        }
        if (passCommand == kCapturePhoto) {
            // A stop made during the pass stays; a photo asked for meanwhile was served.
            int photo = kCapturePhoto;
            g_nCaptureCommand.compare_exchange_strong(photo, kCaptureRun);
            // The window tells the user what the request gave.
            platform::PostWindowMessage(m_context.window, WM_PHOTOS_SAVED,
                                        static_cast<uintptr_t>(m_photosSaved));
            m_photosSaved = 0;
        }
        if (!waitsForCamera) {
            const auto rest = kIdlePass - (std::chrono::steady_clock::now() - started);
            if (rest > std::chrono::steady_clock::duration::zero()) {
                platform::SleepUnlessStopped(stop,
                                             std::chrono::ceil<std::chrono::milliseconds>(rest));
            }
        }
    }

    void StopReaders() { m_readers.clear(); }

  private:
    void Show(CameraSession& session, cv::Mat& copy, const std::string& text,
              platform::WallTime now, bool photo) {
        if (m_printLabel) {
            m_label.Print(copy, text, {session.m_nLabelX, session.m_nLabelY});
        }
        m_faces.Mark(session.m_nDevice, copy);
        DrawFrameToCell(copy, g_nCellWidth.load(), g_nCellHeight.load(), session.m_hCellWnd);
        if (photo) {
            if (!SavePhoto(PhotoFilePath(m_context.savePath, now, session.m_nDevice), copy)
                     .empty()) {
                ++m_photosSaved;
            }
        }
        if (session.m_pWriter) {
            session.m_pWriter->Write(copy);
            // A disk that filled up: the picture goes on, the window says recording stopped.
            if (session.m_pWriter->Failed() && !m_toldFailure) {
                m_toldFailure = true;
                NoteCannotRecord(m_context);
            }
        }
    }

    const CaptureContext& m_context;
    const bool m_printLabel;
    const TimeLabel m_label;
    FaceMarking m_faces;
    std::vector<std::unique_ptr<CameraReader>> m_readers;
    std::vector<cv::Mat> m_frames;
    bool m_toldFailure = false;
    int m_photosSaved = 0;  // in the photo pass under way
    std::vector<std::string> m_names;
    std::vector<cv::Mat> m_last;  // each camera's last picture, unlabelled
    std::vector<cv::Mat> m_lost;  // the picture of a camera that is down; empty while it is up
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
    const bool printLabel = ReadIniInt(context.iniPath, "main", "tmlabel", 1) == 1;
    if (context.startTick != nullptr) {
        context.startTick->store(platform::GetTickCount());
    }
    OpenCameras(context);

    // Running now, unless a stop came while the cameras opened; a photo asked for before the
    // first pass is dropped.
    int photo = kCapturePhoto;
    g_nCaptureCommand.compare_exchange_strong(photo, kCaptureRun);
    {
        PassRunner passes(context, printLabel);
        qCInfo(lcMonitor) << "monitoring" << g_sessions.size() << "cameras";
        while (g_nCaptureCommand.load() != kCaptureStop && !stop.stop_requested()) {
            passes.Run(stop);
        }
        passes.StopReaders();
    }
    CloseRecordings(context);
    qCInfo(lcMonitor) << "monitoring stopped";
    if (!stop.stop_requested()) {
        platform::SendWindowMessage(context.window, WM_CAPTURE_ENDED);
    }
    return 0;
}
