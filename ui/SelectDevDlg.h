#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "camera/SelectedCamera.h"
#include "camera/StreamSourceConfig.h"
#include "shell/CommandLine.h"

class QPushButton;
struct SourceEdit;
struct SourceSaved;

namespace platform {
class ReportListView;
}

// Chooses the cameras to monitor and their capture sizes, either by asking the user (DoModal)
// or silently from the settings file (SelectFromSettings); the answer is left in m_selected.
// Beside the list the user adds, changes and removes the stream sources of the settings file
// (network cameras, video files); a list without any camera says so and offers to add one.
class CSelectDevDlg : public QDialog {
    Q_OBJECT

  public:
    // args: the command line, argument 0 being the program; "task" as argument 1 confirms the
    // dialog at once with every camera selected.
    explicit CSelectDevDlg(std::vector<std::string> args = ProcessArguments(),
                           QWidget* parent = nullptr);

    // Runs the dialog; 1 when it ended with OK, 2 when cancelled. The list is filled when the
    // dialog runs (DoModal or exec), not at construction.
    int DoModal();
    int exec() override;
    void accept() override;

    // Selects every camera with the size configured for it; returns how many.
    int SelectFromSettings();

    // Reads "<width>x<height>": split at the first small 'x', each side trimmed and read as an
    // optional minus sign and leading digits; 0 becomes 640 for the width, 480 for the height.
    static void ParseSize(const std::string& text, int& nWidth, int& nHeight);

    std::vector<SelectedCamera> m_selected;

  protected:
    virtual void OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Shows the camera's own property dialog.
    virtual void ShowDeviceProperties(int nDevice, int nWidth, int nHeight);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Rows ticked as given (rows past the end ticked), the current row as given.
    void FillList(const std::vector<bool>& ticked = {}, int current = -1);
    void OnListClick(int row, int column, bool onCheckBox);
    void OnAddSource(StreamKind kind);
    void OnEditSource();
    void OnRemoveSource();
    // The index in [sources] of the row's source; -1 for a capture device.
    int SourceOfRow(int row) const;
    std::vector<bool> Ticked() const;
    void UpdateSourceButtons();
    void BuildEmptyState();
    // Logs a saved change, or tells the user why it was not saved; true when saved.
    bool Saved(const char* what, int index, const SourceEdit& edit, const SourceSaved& saved);

    std::vector<std::string> m_args;
    platform::ReportListView* m_list = nullptr;
    QPushButton* m_editSource = nullptr;
    QPushButton* m_removeSource = nullptr;
    QWidget* m_emptyState = nullptr;
    int m_nDevices = 0;  // capture devices, listed before the sources
    bool m_bInitialized = false;
    bool m_bEnded = false;
};
