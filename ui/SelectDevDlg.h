#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "camera/SelectedCamera.h"
#include "shell/CommandLine.h"

namespace platform {
class ReportListView;
}

// Chooses the cameras to monitor and their capture sizes, either by asking the user (DoModal)
// or silently from the settings file (SelectFromSettings); the answer is left in m_selected.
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

  private:
    void FillList();
    void OnListClick(int row, int column, bool onCheckBox);

    std::vector<std::string> m_args;
    platform::ReportListView* m_list = nullptr;
    bool m_bInitialized = false;
    bool m_bEnded = false;
};
