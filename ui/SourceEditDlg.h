#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "camera/StreamSourceConfig.h"
#include "shell/SourceList.h"

class QLabel;
class QLineEdit;
class QPushButton;
class SourceTester;
struct SourceProbeResult;

// Asks for one stream source: a network camera (name, address, optional user name and
// password kept apart from the address), a video file (name and a file chosen with the desktop's
// file dialog) or the test pattern (its name). 测试 tries it on a worker and shows its first
// picture with size and codec, or why it failed; the dialog stays usable and can be closed
// meanwhile. 确定 hands the entry to the save function and closes only when it was saved.
class CSourceEditDlg : public QDialog {
    Q_OBJECT

  public:
    // Saves the entry; false keeps the dialog open (the save function tells the user why).
    using Save = std::function<bool(const SourceEdit&)>;

    // A new source of that kind.
    CSourceEditDlg(StreamKind kind, Save save, QWidget* parent = nullptr);
    // An entry of the list; settingsPath resolves a relative file path.
    CSourceEditDlg(const ConfiguredSource& source, const std::string& settingsPath, Save save,
                   QWidget* parent = nullptr);
    ~CSourceEditDlg() override;

    void accept() override;

    // The entry as entered; the address holds no user name or password.
    SourceEdit Edit() const;

  private:
    void Build();
    void Fill(const ConfiguredSource& source);
    // Moves a user name and password typed into the address into their own fields.
    void TakeCredentialsOutOfAddress();
    void ChooseFile();
    void StartTest();
    void ShowTestResult(const SourceProbeResult& result);
    void ClearTestResult();
    // What is wrong with the entry, in words for the user; empty when nothing.
    std::string Problem() const;
    std::string Address() const;

    const StreamKind m_kind;
    const Save m_save;
    std::string m_settingsPath;
    std::optional<ConfiguredSource> m_original;  // the entry being changed
    // A password that came with the address (typed into it, or written into it by hand).
    std::optional<std::string> m_carriedPassword;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_testText = nullptr;
    QLabel* m_picture = nullptr;
    SourceTester* m_tester = nullptr;
};
