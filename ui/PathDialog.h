#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class CPathDialogSub;
class QFileIconProvider;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

// Lets the user pick a folder: a folder tree of the file system with a path box above it that
// follows the selection and takes any typed path. OK checks the path in the box and offers to
// create it, folder by folder, when it does not exist.
//
// Path rules: an absolute path; "/" alone is the root; every folder name after it is non-empty,
// neither begins nor ends with a blank, a tab or a dot, and holds none of " * / : < > ? \ |.
class CPathDialog {
  public:
    // caption: the window's caption (null: the chooser's own); title: the instruction above
    // the tree; initialFolder: the folder selected at opening (null: the current directory);
    // parent: the owner (null: the active window). The texts are copied.
    CPathDialog(const char* caption, const char* title, const char* initialFolder,
                QWidget* parent = nullptr);
    virtual ~CPathDialog();
    CPathDialog(const CPathDialog&) = delete;
    CPathDialog& operator=(const CPathDialog&) = delete;

    // Shows the chooser modally: 1 when a path was accepted, -1 otherwise.
    virtual int DoModal();
    // The accepted path as typed or selected (no trailing '/' unless it is the root). Meaningful
    // only after DoModal returned 1.
    std::string GetPathName() const { return m_path; }

    // The chooser's window while DoModal runs, else null.
    QDialog* BrowserWindow() const;

    // One folder name by the rules above.
    static bool IsValidFolderName(const char* name);
    // 0: valid (check only) or created; 1: invalid; 2: a folder could not be created. With
    // bCheckOnly 0 every missing level is created in turn; levels made before a failure stay.
    static int CheckPath(const char* path, int bCheckOnly);
    // Checks the path, asks whether to create it when missing, and creates it: 0 to accept it,
    // anything else to keep the chooser open. Tells the user why a path was refused.
    static int ConfirmPath(const char* path, QWidget* owner = nullptr);

    // Longest path the system takes, in bytes; longer ones are invalid.
    static constexpr size_t kMaxPathBytes = 4095;

  private:
    friend class CPathDialogSub;

    std::optional<std::string> m_strCaption;
    std::string m_strTitle;
    std::optional<std::string> m_strInitialFolder;
    std::string m_path;
    QPointer<QWidget> m_owner;
    QPointer<CPathDialogSub> m_browser;
    int m_bAccepted = 0;
};

// The chooser's window: the tree, the path box (id 14148) above it, OK (1) and Cancel (2).
class CPathDialogSub : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kTreeId = 14145;
    static constexpr int kTitleId = 14146;
    static constexpr int kPathEditId = 14148;

    CPathDialogSub(CPathDialog& owner, QWidget* parent);

    QLineEdit* PathEdit() const { return m_edit; }
    QTreeView* Tree() const { return m_tree; }
    QPushButton* OkButton() const { return m_ok; }

    ~CPathDialogSub() override;

    void accept() override { OnOK(); }

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void SelectInitialFolder();
    void OnSelectionChanged(const QModelIndex& current);
    void OnEditChanged(const QString& text);
    void OnOK();

    CPathDialog& m_owner;
    // The model's background lister uses the icon provider, so the model goes first.
    std::unique_ptr<QFileIconProvider> m_icons;
    std::unique_ptr<QFileSystemModel> m_model;
    QTreeView* m_tree = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    // The tree keeps the initial folder in view while it fills, until the user takes over.
    bool m_bFollowSelection = false;
};
