#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "web/WebSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
namespace platform {
class WorkerThread;
}

// Edits the lasting settings that monitoring reads when it starts: preview grid, save folder,
// frame rate, time label, camera selection prompt, segment length, face marking and start-up;
// and the built-in web page ([web]: on or off, port, address, user, password, certificate).
// OK stores them in g_settings, writes the whole settings file and sets or removes the log-on
// entry; Cancel stores nothing. A password typed is stored only as its hash.
class COptionsDlg : public QDialog {
    Q_OBJECT

  public:
    explicit COptionsDlg(QWidget* parent = nullptr);
    // Waits for the log-on entry writer that OK started, which takes a moment at most.
    ~COptionsDlg() override;

    // Runs the dialog; 1 when OK ended it, 2 otherwise.
    int DoModal();
    int exec() override;
    void accept() override;

    // Number of segment lengths offered: none, then 1 to 24 hours.
    static constexpr int kSegmentChoices = 25;

    // The dialog's values, one per bound control.
    int m_nRows = 0;
    int m_nCols = 0;
    std::string m_strSavePath;
    std::string m_strDeviceText;
    int m_nShowDevDlg = 0;
    int m_nTimeLabel = 0;
    int m_nFps = 0;
    int m_nAutoRun = 0;
    int m_nAutoHide = 0;
    int m_nAutoRecord = 0;
    int m_nFaceDetect = 0;
    // The web page's settings as read when the dialog opened, then as the controls set them.
    web::WebSettings m_web;

  protected:
    virtual void OnInitDialog();
    // Browse for the save folder (button "...").
    void OnBrowse();
    // The log-on check box was clicked.
    void OnAutoRunClicked();
    void OnOK();
    // The web page's check box was clicked: switching it on makes the certificate when needed.
    void OnWebEnabledClicked();
    // Button "证书...".
    void OnWebCertificate();

    // Moves the values between the dialog and its controls: true reads the controls, false
    // writes them. A read stops at the first number box that holds no whole number: it tells
    // the user which box, puts the focus there, changes no value and returns false.
    bool UpdateData(bool bSaveAndValidate = true);

  private:
    // Reads the web page's controls into m_web; tells the user and returns false at the first
    // value that cannot be used. A typed password is hashed here.
    bool ReadWebControls();
    void ShowWebState();

    QLineEdit* m_rowsEdit = nullptr;
    QLineEdit* m_colsEdit = nullptr;
    QLineEdit* m_savePathEdit = nullptr;
    QLabel* m_deviceLabel = nullptr;
    QCheckBox* m_showDevDlgCheck = nullptr;
    QCheckBox* m_timeLabelCheck = nullptr;
    QLineEdit* m_fpsEdit = nullptr;
    QCheckBox* m_autoRunCheck = nullptr;
    QCheckBox* m_autoHideCheck = nullptr;
    QCheckBox* m_autoRecordCheck = nullptr;
    QComboBox* m_segmentList = nullptr;
    QCheckBox* m_faceDetectCheck = nullptr;
    QCheckBox* m_webEnabledCheck = nullptr;
    QLineEdit* m_webPortEdit = nullptr;
    QLineEdit* m_webListenEdit = nullptr;
    QLineEdit* m_webUserEdit = nullptr;
    QLineEdit* m_webPasswordEdit = nullptr;
    QLabel* m_webPasswordState = nullptr;
    QLabel* m_webFingerprint = nullptr;

    std::unique_ptr<platform::WorkerThread> m_autoRunWriter;
    bool m_bInitialized = false;
};
