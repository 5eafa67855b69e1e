#pragma once

#include <QDialog>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor/RecordingCatalog.h"
#include "ui/RecordingDetailsLoader.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class RecordStore;
class RecordingPlayer;

// 录像回放: the recordings by day, each with its thumbnail and activity strip, a player, and
// showing or deleting a recording's file. Lists at once; the details fill in from a thread.
class CRecordingsDlg : public QDialog {
    Q_OBJECT

  public:
    CRecordingsDlg(RecordStore& store, std::string dbPath, QWidget* parent = nullptr);
    ~CRecordingsDlg() override;

    // Reads the recordings again and lists the chosen day (the newest when none was chosen).
    void Reload();
    // How long the last Reload took to list.
    std::chrono::microseconds LastListTime() const { return m_listTime; }

    // Plays the recording in row `row` of the list.
    void PlayRow(int row);
    // Shows the file of row `row` in the file manager; deletes it after asking.
    void ShowRowInFolder(int row);
    void DeleteRow(int row);

    QListWidget* Days() const { return m_days; }
    QTableWidget* Table() const { return m_table; }
    RecordingPlayer* Player() const { return m_player; }
    const RecordingEntry* EntryAt(int row) const;
    // The details that have come in, by recording id.
    const RecordingDetails* Details(int64_t id) const;

  signals:
    void detailsArrived(qint64 id);

  private:
    void ShowDay(const std::string& day);
    void OnDetails(RecordingDetails details);
    void ShowThumbnail(int row, const RecordingDetails& details);
    int SelectedRow() const;
    void UpdateButtons();

    RecordStore& m_store;
    const std::string m_dbPath;
    RecordingCatalog m_catalog;
    std::vector<RecordingEntry> m_shown;  // the rows of the table
    std::map<int64_t, RecordingDetails> m_details;
    std::chrono::microseconds m_listTime{0};

    QListWidget* m_days = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    RecordingPlayer* m_player = nullptr;
    std::unique_ptr<RecordingDetailsLoader> m_loader;  // last: stops before the rest goes
};
