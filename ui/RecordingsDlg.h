#pragma once

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recordings/ClipExport.h"
#include "recordings/RecordingCatalog.h"
#include "recordings/RecordingDay.h"
#include "recordings/RecordingsLibrary.h"
#include "ui/RecordingDetailsLoader.h"

class DayTimeline;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTimer;
class QToolButton;
class RecordStore;
class RecordingPlayer;

// 录像回放: the recordings by day. The day timeline shows every camera's files at their times
// with the events; the list has a row per recording with its camera, time of day, length (which
// grows while it is recorded), events, thumbnail and activity strip; the player plays on from
// one of a camera's files into the next, and 上一事件/下一事件 go across files (and, with
// 所有摄像头, across cameras). Marks on the timeline make a clip that 导出片段 writes into a chosen
// folder. The recordings are read, and deleted, on the recordings library's worker, so the
// window never waits on the database; the details fill in from a thread.
class CRecordingsDlg : public QDialog {
    Q_OBJECT

  public:
    CRecordingsDlg(RecordStore& store, std::string dbPath, QWidget* parent = nullptr);
    ~CRecordingsDlg() override;

    // Has the recordings read again and, when they come, lists the chosen day (the newest when
    // none was chosen). False when the library cannot take the question now; it is asked again
    // shortly.
    bool Reload();
    // Whether the last Reload's recordings are listed.
    bool Listed() const { return m_answered == m_asked; }
    // How long the last listing took from asking to being shown.
    std::chrono::microseconds LastListTime() const { return m_listTime; }

    // Plays the recording in row `row` of the list from its start.
    void PlayRow(int row);
    // Shows the file of row `row` in the file manager.
    void ShowRowInFolder(int row);
    // Deletes the row's recording after asking; the file and its rows go on a thread of their
    // own, and the list is read again when they have.
    void DeleteRow(int row);

    // Plays the day's recording `index` (of Day().Recordings()) from `offset` seconds into it.
    void PlayRecording(size_t index, double offset, bool play);
    // Plays a camera of the day from a moment of the wall clock (the next recording when none
    // holds it).
    void PlayAt(size_t camera, double wall, bool play);
    // Opens the day of a recording and shows it `second` seconds in, paused, once the
    // recordings are read again; false when they cannot be asked for now.
    bool ShowMoment(int64_t videoId, double second);
    // Goes to the start of the previous (-1) or next (+1) event of the camera being played, or
    // of any camera in the all-cameras mode; false when there is none.
    bool JumpToEvent(int direction);
    void SetAllCameras(bool all);
    // Moves by `seconds` on the camera's day, into its other files where it must.
    void MoveBy(double seconds);

    // Clip marks: the moment being played, or the event around it (a little before and after).
    void MarkIn();
    void MarkOut();
    bool MarkEvent();
    std::optional<double> MarkedIn() const { return m_in; }
    std::optional<double> MarkedOut() const { return m_out; }
    // Writes the marked clip into `folder`, waiting for it.
    ClipResult ExportClipTo(const std::string& folder);

    QListWidget* Days() const { return m_days; }
    QTableWidget* Table() const { return m_table; }
    RecordingPlayer* Player() const { return m_player; }
    DayTimeline* Timeline() const { return m_timeline; }
    const RecordingDay& Day() const { return m_day; }
    const std::vector<DayEvent>& Events() const { return m_events; }
    // The recording being played (an index of Day().Recordings()) and the moment on screen.
    std::optional<size_t> Current() const { return m_current; }
    std::optional<double> CurrentWall() const;
    const RecordingEntry* EntryAt(int row) const;
    // The details that have come in, by recording id.
    const RecordingDetails* Details(int64_t id) const;

  signals:
    // A Reload's recordings are listed.
    void listed();
    void detailsArrived(qint64 id);
    // The user moved the event threshold (percent of the picture).
    void eventShareChanged(double percent);
    // The user switched notifications for a camera (by device index).
    void notifyCameraChanged(int device, bool on);
    // A clip written in the background is done.
    void clipExported(bool ok, QString path);

  private:
    // Lists what a Reload read.
    void ShowRecordings(std::vector<RecordRow> rows, std::chrono::steady_clock::time_point asked);
    // Shows the moment ShowMoment asked for, when its recording is listed.
    void ShowAskedMoment();
    // On the window's thread once a recording's file and rows went, or its file could not.
    void DeleteDone(const RecordingEntry& entry, const std::string& failure, bool forgotten);
    void ShowDay(const std::string& day);
    void OnDetails(RecordingDetails details);
    void OnTracks(const std::map<int64_t, std::shared_ptr<const ActivityTrack>>& tracks);
    void ShowThumbnail(int row, const RecordingDetails& details);
    int SelectedRow() const;
    int RowOf(size_t index) const;
    void UpdateButtons();
    void UpdateEvents();
    void UpdateLiveRows();
    void UpdateMarks();
    void OnPlayedToEnd();
    void AskExportClip();
    void FillNotifyMenu();
    void AddShortcuts();
    std::optional<size_t> CurrentCamera() const;
    // The clip's camera, start and end on the wall clock, when marked.
    std::optional<std::pair<double, double>> ClipSpan() const;
    std::string ClipName(double from) const;

    RecordStore& m_store;
    const std::string m_dbPath;
    RecordingsLibrary m_library;
    uint64_t m_asked = 0;     // Reloads asked for
    uint64_t m_answered = 0;  // the last one listed
    struct Moment {
        int64_t videoId = 0;
        double second = 0;
        uint64_t after = 0;  // shown by this Reload's listing or a later one
    };
    std::optional<Moment> m_moment;
    RecordingCatalog m_catalog;
    std::vector<RecordingEntry> m_shown;  // the rows of the table
    RecordingDay m_day;                   // the same recordings on the day's clock
    std::vector<size_t> m_rowOf;          // the table row of each of m_day's recordings
    std::vector<DayEvent> m_events;
    std::map<int64_t, RecordingDetails> m_details;
    std::chrono::microseconds m_listTime{0};
    std::optional<size_t> m_current;
    bool m_allCameras = false;
    int m_liveTicks = 0;
    std::optional<double> m_in;
    std::optional<double> m_out;
    std::optional<size_t> m_clipCamera;

    QListWidget* m_days = nullptr;
    DayTimeline* m_timeline = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_marks = nullptr;
    QCheckBox* m_allCamerasBox = nullptr;
    QPushButton* m_exportButton = nullptr;
    QToolButton* m_notifyButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    RecordingPlayer* m_player = nullptr;
    QSplitter* m_right = nullptr;  // the timeline, the list and the player
    QTimer* m_eventsTimer = nullptr;
    QTimer* m_liveTimer = nullptr;
    std::jthread m_export;           // a clip being written
    bool m_deleting = false;         // a recording being deleted on the library's worker
    QTimer* m_retryTimer = nullptr;  // a Reload the worker could not take, asked again
    std::unique_ptr<RecordingDetailsLoader> m_loader;  // last: stops before the rest goes
};
