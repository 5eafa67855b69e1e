#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include "platform/DialogBuilder.h"
#include "platform/MessageBox.h"
#include "support/TempDir.h"
#include "ui/PathDialog.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Records every message box and answers with the next scripted answer (OK when none is left).
class BoxRecorder {
  public:
    explicit BoxRecorder(std::vector<int> answers = {}) : m_answers(std::move(answers)) {
        platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r);
            if (m_next < m_answers.size()) {
                return m_answers[m_next++];
            }
            return static_cast<int>(platform::kIdOk);
        });
    }
    ~BoxRecorder() { platform::SetMessageBoxResponder(nullptr); }

    std::vector<platform::MessageBoxRequest> boxes;

  private:
    std::vector<int> m_answers;
    size_t m_next = 0;
};

std::string Invalid(const std::string& path) {
    return "The folder:\n\n" + path + "\n\nis invalid. Please reenter.";
}
std::string CannotCreate(const std::string& path) {
    return "The folder:\n\n" + path + "\n\ncan not be created. Please double check.";
}
std::string CreateQuestion(const std::string& path) {
    return "The folder:\n\n" + path + "\n\ndoes not exist. Do you want the folder to be created?";
}

TEST(PathRules, FolderNames) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {nullptr, false},     {"", false},         {"rec", true},   {"监控录像", true},
        {"a b", true},        {"a.b", true},       {" rec", false}, {"rec ", false},
        {"\trec", false},     {"rec\t", false},    {".rec", false}, {"rec.", false},
        {".", false},         {"..", false},       {"a\"b", false}, {"a*b", false},
        {"a/b", false},       {"a:b", false},      {"a<b", false},  {"a>b", false},
        {"a?b", false},       {"a\\b", false},     {"a|b", false},  {"x", true},
        {"-rec_1 (2)", true}, {"日志.2013", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(CPathDialog::IsValidFolderName(c.name), c.valid);
    }
}

TEST(PathRules, CheckOnly) {
    TempDir dir;
    const std::string base = dir.Path();  // ends with '/'
    WriteFileText(base + "file", "x");
    struct Case {
        std::string path;
        int result;
    };
    const std::vector<Case> cases = {
        {"/", 0},
        {"", 1},
        {"rec", 1},
        {"rec/day", 1},
        {"./rec", 1},
        {"~/rec", 1},
        {base.substr(0, base.size() - 1), 0},
        {base, 1},               // ends in '/'
        {base + "new/sub", 0},   // missing is still valid
        {base + "new//sub", 1},  // empty component
        {"//server/share", 1},   // empty first component
        {base + "rec.", 1},
        {base + ".rec", 1},
        {base + " rec", 1},
        {base + "rec ", 1},
        {base + "re?c", 1},
        {base + "re\\c", 1},
        {base + "a:b/c", 1},
        {base + "a|b", 1},
        {base + "..", 1},
        {base + "file", 0},  // a regular file passes the check
        {"/" + std::string(CPathDialog::kMaxPathBytes, 'a'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CPathDialog::CheckPath(c.path.c_str(), 1), c.result);
    }
    EXPECT_EQ(CPathDialog::CheckPath(nullptr, 1), 1);
    EXPECT_FALSE(PathExists(base + "new"));
}

TEST(PathRules, CreateMakesEveryLevel) {
    TempDir dir;
    const std::string target = dir.Path() + "new/sub/监控录像";
    EXPECT_EQ(CPathDialog::CheckPath(target.c_str(), 0), 0);
    EXPECT_TRUE(IsFolder(dir.Path() + "new"));
    EXPECT_TRUE(IsFolder(dir.Path() + "new/sub"));
    EXPECT_TRUE(IsFolder(target));
    // Existing levels are passed over.
    EXPECT_EQ(CPathDialog::CheckPath(target.c_str(), 0), 0);
    EXPECT_EQ(CPathDialog::CheckPath("/", 0), 0);
}

TEST(PathRules, CreateStopsWhereALevelCannotBeMade) {
    TempDir dir;
    // Nothing can be made inside a regular file.
    WriteFileText(dir.Path() + "plain", "");
    EXPECT_EQ(CPathDialog::CheckPath((dir.Path() + "plain/sub/deeper").c_str(), 0), 2);
    EXPECT_FALSE(PathExists(dir.Path() + "plain/sub"));

    // A name longer than the file system takes fails after the level above it was made; that
    // level stays.
    const std::string tooLong = dir.Path() + "made/" + std::string(300, 'n') + "/x";
    EXPECT_EQ(CPathDialog::CheckPath(tooLong.c_str(), 0), 2);
    EXPECT_TRUE(IsFolder(dir.Path() + "made"));
}

TEST(ConfirmPath, ExistingAndInvalidPaths) {
    TempDir dir;
    WriteFileText(dir.Path() + "file", "x");
    const std::string folder = dir.Path() + "here";
    ::mkdir(folder.c_str(), 0777);
    struct Case {
        std::string path;
        int result;
        std::string message;  // empty: no box
    };
    const std::vector<Case> cases = {
        {folder, 0, ""},
        {dir.Path() + "file", 0, ""},  // a file is accepted: the test does not tell them apart
        {"/", 0, ""},
        {"relative/path", 1, Invalid("relative/path")},
        {folder + "/", 1, Invalid(folder + "/")},
        {dir.Path() + "bad?name", 1, Invalid(dir.Path() + "bad?name")},
        {"", 1, Invalid("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BoxRecorder recorder;
        EXPECT_EQ(CPathDialog::ConfirmPath(c.path.c_str()), c.result);
        if (c.message.empty()) {
            EXPECT_TRUE(recorder.boxes.empty());
        } else {
            ASSERT_EQ(recorder.boxes.size(), 1u);
            EXPECT_EQ(recorder.boxes[0].text, c.message);
            EXPECT_EQ(recorder.boxes[0].style, platform::kMbOk | platform::kMbIconWarning);
        }
    }
}

TEST(ConfirmPath, MissingFolderIsCreatedOnlyWhenTheUserSaysYes) {
    TempDir dir;
    const std::string target = dir.Path() + "new/sub";
    {
        BoxRecorder recorder({platform::kIdNo});
        EXPECT_EQ(CPathDialog::ConfirmPath(target.c_str()), -1);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, CreateQuestion(target));
        EXPECT_EQ(recorder.boxes[0].style, platform::kMbYesNo | platform::kMbIconQuestion);
        EXPECT_FALSE(PathExists(dir.Path() + "new"));
    }
    {
        BoxRecorder recorder({platform::kIdYes});
        EXPECT_EQ(CPathDialog::ConfirmPath(target.c_str()), 0);
        EXPECT_EQ(recorder.boxes.size(), 1u);
        EXPECT_TRUE(IsFolder(target));
    }
    {
        WriteFileText(dir.Path() + "plain", "");
        const std::string blocked = dir.Path() + "plain/sub";
        BoxRecorder recorder({platform::kIdYes});
        EXPECT_EQ(CPathDialog::ConfirmPath(blocked.c_str()), 2);
        ASSERT_EQ(recorder.boxes.size(), 2u);
        EXPECT_EQ(recorder.boxes[1].text, CannotCreate(blocked));
    }
}

// Drives a chooser through its own widgets once it is up.
class PathDialogTest : public ::testing::Test {
  protected:
    struct Browser {
        QDialog* window = nullptr;
        QLineEdit* edit = nullptr;
        QTreeView* tree = nullptr;
        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
    };

    static Browser Find(CPathDialog& chooser) {
        Browser b;
        b.window = chooser.BrowserWindow();
        if (!b.window) {
            return b;
        }
        b.edit = qobject_cast<QLineEdit*>(platform::GetDlgItem(b.window, 14148));
        b.tree = qobject_cast<QTreeView*>(platform::GetDlgItem(b.window, 14145));
        b.ok = qobject_cast<QPushButton*>(platform::GetDlgItem(b.window, 1));
        b.cancel = qobject_cast<QPushButton*>(platform::GetDlgItem(b.window, 2));
        return b;
    }

    // Runs the chooser with `interact` called once its window shows; a window left open is
    // cancelled so a failing check cannot hang the test.
    int Run(CPathDialog& chooser, const std::function<void(const Browser&)>& interact) {
        bool interacted = false;
        QTimer::singleShot(0, [&] {
            const Browser b = Find(chooser);
            EXPECT_NE(b.window, nullptr);
            if (!b.window) {
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowExposed(b.window));
            ASSERT_TRUE(b.edit && b.tree && b.ok && b.cancel);
            interacted = true;
            interact(b);
            if (chooser.BrowserWindow() && chooser.BrowserWindow()->isVisible()) {
                chooser.BrowserWindow()->reject();
            }
        });
        const int result = chooser.DoModal();
        EXPECT_TRUE(interacted);
        return result;
    }

    TempDir dir;
};

TEST_F(PathDialogTest, OpensOnTheInitialFolderWithCaptionAndTitle) {
    const std::string folder = dir.Path() + "a/b/c";
    ASSERT_EQ(CPathDialog::CheckPath(folder.c_str(), 0), 0);
    const std::string initial = folder + "/";  // as the options dialog holds it
    CPathDialog chooser("标题栏", "请选择你要保存录像的目录", initial.c_str());
    const int result = Run(chooser, [&](const Browser& b) {
        EXPECT_EQ(b.window->windowTitle(), QStringLiteral("标题栏"));
        auto* title = qobject_cast<QLabel*>(platform::GetDlgItem(b.window, 14146));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("请选择你要保存录像的目录"));
        EXPECT_EQ(b.edit->text().toStdString(), folder);
        EXPECT_TRUE(b.ok->isEnabled());
        auto* model = qobject_cast<QFileSystemModel*>(b.tree->model());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->filePath(b.tree->currentIndex()).toStdString(), folder);
        // The selection is brought into view once the folders above it are listed.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QRect item = b.tree->visualRect(b.tree->currentIndex());
            return !item.isEmpty() && b.tree->viewport()->rect().contains(item.center());
        }));
    });
    EXPECT_EQ(result, -1);
}

TEST_F(PathDialogTest, WithoutInitialFolderOpensOnTheCurrentDirectory) {
    const std::string saved = QDir::currentPath().toStdString();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.Path())));
    CPathDialog chooser(nullptr, "title", nullptr);
    Run(chooser, [&](const Browser& b) {
        EXPECT_EQ(b.edit->text().toStdString() + "/", dir.Path());
        EXPECT_FALSE(b.window->windowTitle().isEmpty());
    });
    QDir::setCurrent(QString::fromStdString(saved));
}

TEST_F(PathDialogTest, BoxFollowsTheTreeAndTypingEnablesOk) {
    ::mkdir((dir.Path() + "one").c_str(), 0777);
    ::mkdir((dir.Path() + "two").c_str(), 0777);
    const std::string one = dir.Path() + "one";
    CPathDialog chooser(nullptr, "title", one.c_str());
    Run(chooser, [&](const Browser& b) {
        auto* model = qobject_cast<QFileSystemModel*>(b.tree->model());
        const QModelIndex two = model->index(QString::fromStdString(dir.Path() + "two"));
        ASSERT_TRUE(two.isValid());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            b.tree->scrollTo(two);
            return b.tree->viewport()->rect().contains(b.tree->visualRect(two).center());
        }));
        QTest::mouseClick(b.tree->viewport(), Qt::LeftButton, {}, b.tree->visualRect(two).center());
        EXPECT_EQ(b.edit->text().toStdString(), dir.Path() + "two");
        EXPECT_TRUE(b.ok->isEnabled());

        b.edit->clear();
        EXPECT_FALSE(b.ok->isEnabled());
        QTest::keyClicks(b.edit, "x");
        EXPECT_TRUE(b.ok->isEnabled());
    });
}

TEST_F(PathDialogTest, OkRefusesAnInvalidPathAndStaysOpen) {
    BoxRecorder recorder;
    CPathDialog chooser(nullptr, "title", dir.Path().c_str());
    const int result = Run(chooser, [&](const Browser& b) {
        b.edit->setText("relative/folder");
        QTest::mouseClick(b.ok, Qt::LeftButton);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, Invalid("relative/folder"));
        EXPECT_TRUE(b.window->isVisible());
        EXPECT_TRUE(b.edit->hasFocus());
        QTest::mouseClick(b.cancel, Qt::LeftButton);
    });
    EXPECT_EQ(result, -1);
}

TEST_F(PathDialogTest, OkCreatesAMissingFolderWhenTheUserAgrees) {
    const std::string target = dir.Path() + "new/sub";
    struct Way {
        const char* name;
        int answer;
        int result;
        bool created;
    };
    for (const Way way :
         {Way{"no", platform::kIdNo, -1, false}, Way{"yes", platform::kIdYes, 1, true}}) {
        SCOPED_TRACE(way.name);
        BoxRecorder recorder({way.answer});
        CPathDialog chooser(nullptr, "title", dir.Path().c_str());
        bool stayedOpen = false;
        const int result = Run(chooser, [&](const Browser& b) {
            b.edit->selectAll();
            QTest::keyClicks(b.edit, QString::fromStdString(target));
            QTest::keyClick(b.edit, Qt::Key_Return);
            stayedOpen = b.window->isVisible();
        });
        EXPECT_EQ(result, way.result);
        EXPECT_EQ(stayedOpen, !way.created);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, CreateQuestion(target));
        EXPECT_EQ(IsFolder(target), way.created);
        if (way.created) {
            EXPECT_EQ(chooser.GetPathName(), target);
        }
    }
}

TEST_F(PathDialogTest, ExistingFileAndRootAreAccepted) {
    WriteFileText(dir.Path() + "file", "x");
    for (const std::string& path : {dir.Path() + "file", std::string("/")}) {
        SCOPED_TRACE(path);
        BoxRecorder recorder;
        CPathDialog chooser(nullptr, "title", dir.Path().c_str());
        const int result = Run(chooser, [&](const Browser& b) {
            b.edit->setText(QString::fromStdString(path));
            QTest::mouseClick(b.ok, Qt::LeftButton);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(chooser.GetPathName(), path);
        EXPECT_TRUE(recorder.boxes.empty());
    }
}

TEST_F(PathDialogTest, OverlongPathIsRefusedNotCut) {
    BoxRecorder recorder;
    const std::string path = dir.Path() + std::string(CPathDialog::kMaxPathBytes, 'a');
    CPathDialog chooser(nullptr, "title", dir.Path().c_str());
    const int result = Run(chooser, [&](const Browser& b) {
        b.edit->setText(QString::fromStdString(path));
        QTest::mouseClick(b.ok, Qt::LeftButton);
        EXPECT_TRUE(b.window->isVisible());
    });
    EXPECT_EQ(result, -1);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, Invalid(path));
}

TEST_F(PathDialogTest, EscapeAndCloseBoxCancel) {
    for (const bool escape : {true, false}) {
        CPathDialog chooser(nullptr, "title", dir.Path().c_str());
        const int result = Run(chooser, [&](const Browser& b) {
            if (escape) {
                QTest::keyClick(b.edit, Qt::Key_Escape);
            } else {
                b.window->close();
            }
        });
        EXPECT_EQ(result, -1);
    }
}

}  // namespace
