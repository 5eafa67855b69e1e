/*
 * Drives the camera selection dialog, the source editor and the main window against HTTP servers
 * on the loopback address, then checks what reached the screen, the log, the settings file and the
 * recordings. The fixture points the global settings at a temporary folder and empties the global
 * session list afterwards, so that one test does not feed the next. Handlers for modal dialogs are
 * registered before the call that opens the dialog, since that call returns only once the dialog
 * is done. The last two tests need no main window: they run the editor alone, through its failures
 * and through being closed in the middle of a test.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "ModalRun.h"
#include "monitor/CameraSession.h"
#include "platform/DialogBuilder.h"
#include "platform/ReportListView.h"
#include "platform/UniqueFd.h"
#include "res/DialogTemplates.h"
#include "shell/MessageIds.h"
#include "shell/SourceList.h"
#include "support/CameraTestFiles.h"
#include "support/LogCapture.h"
#include "support/MjpegHttpServer.h"
#include "support/SecretServiceSession.h"
#include "support/VideoReadBack.h"
#include "support/WindowTexts.h"
#include "ui/PreviewCell.h"
#include "ui/SelectDevDlg.h"
#include "ui/SourceEditDlg.h"

namespace {

constexpr const char* kUser = "viewer";
// Every character that would end an address's user information early, if it were not encoded.
constexpr const char* kPassword = "Gar@ge:pw/9#?%";
// The percent-encoded form of kPassword: '@' is byte 0x40 and becomes %40, and '%' itself becomes
// %25. The leak check searches for both forms, because a password that escaped inside an address
// would look like this and a search for the plain one would miss it.
constexpr const char* kEncodedPassword = "Gar%40ge%3Apw%2F9%23%3F%25";

// Searches all descendants, not just direct children. A miss, or a child of another type, marks
// the test failed but still returns null: ASSERT_NE cannot be used in a function that returns a
// value.
template <class T>
T* Find(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Compares the whole label, so a mnemonic '&' in it would count as part of the text. The first
// match wins.
QPushButton* ButtonWithText(const QWidget& parent, const char* text) {
    for (QPushButton* button : parent.findChildren<QPushButton*>()) {
        if (button->text() == QString::fromUtf8(text)) {
            return button;
        }
    }
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

// Replaces what the field held. The text goes in as key events rather than through setText(), so
// the edit handles it as a user's typing.
void Type(const QWidget& dialog, const char* field, const std::string& text) {
    if (QLineEdit* edit = Find<QLineEdit>(dialog, field)) {
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
}

// A case-sensitive substring search, so a secret buried in a longer text is found too. An empty
// secret would match any text, hence callers pass a non-empty one.
bool Shows(const std::vector<QString>& texts, const std::string& secret) {
    const QString wanted = QString::fromStdString(secret);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString& t) { return t.contains(wanted); });
}

// Returns paths that start with the given folder, in no particular order, so a caller should rely
// on the count and not on positions when there are several.
std::vector<std::string> Recordings(const std::string& folder) {
    std::vector<std::string> files;
    QDirIterator it(QString::fromStdString(folder), {"*.avi"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.push_back(it.next().toStdString());
    }
    return files;
}

// The selection dialog, the main window and monitoring, as the program runs them, with no
// keyring: the password goes into the settings file.
class SourceSetupTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        m_save = dir.Path() + "save/";
        ::mkdir(m_save.c_str(), 0755);
        // The folder is written to the settings file as well as to g_settings, so both sources
        // name the same place.
        WriteFileText(Ini(), "[main]\nsavepath=" + m_save + "\n");
        g_settings.m_strSavePath = m_save;
        g_settings.m_nShowDevDlg = 1;
        g_settings.m_nRows = 0;
        g_settings.m_nCols = 0;
        g_settings.m_nFps = 8;
        // One hour is far longer than the recording made here, in keeping with the check for
        // exactly one file.
        g_settings.m_nSegmentHours = 1;
        g_settings.m_nFaceDetect = 0;
    }

    // A test that leaves early through an ASSERT may still be monitoring, so capture is stopped
    // while the window is there to take the command. The window pointer is null if Open() was
    // never reached.
    void TearDown() override {
        if (dlg && dlg->IsMonitoring()) {
            StopAndWait();
        }
        MainWindowTest::TearDown();
        g_sessions.clear();
    }

    // Calls OnInitDialog() directly instead of exec(), so no event loop is left running and the
    // test has to pump events itself. The reference is good until dlg is replaced or reset.
    CWardenDlg& Open() {
        dlg = std::make_unique<CWardenDlg>(std::vector<std::string>{"Warden"});
        g_strAppDir = dir.Path();
        dlg->resize(900, 600);
        dlg->OnInitDialog();
        return *dlg;
    }

    // Waits with qWaitFor() because it keeps processing events: the capture thread reports its end
    // through a blocking send to the window, which a plain sleep on this thread would leave
    // unanswered. A time-out is recorded as a failure and the caller carries on.
    void StopAndWait() {
        dlg->OnCommand(ID_STOP_MONITOR);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return dlg->Run().m_bCaptureStopped.load() == 1; }, 20000));
    }

    // As a member it is in place before SetUp() and goes only after TearDown().
    NoSecretService m_noKeyring;
    std::string m_save;
};

TEST_F(SourceSetupTest, ANetworkCameraWithAPasswordIsAddedTestedSavedAndRecorded) {
    MjpegHttpServer server({320, 240}, 10.0);
    server.RequireBasicAuth(kUser, kPassword);
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/video";
    LogCapture log;
    std::vector<QString> selectionTexts;
    QString tested;
    bool pictureShown = false;

    // Runs inside Open(). An ASSERT in here leaves only this handler and not the test, and the
    // dialogs are gone by the time Open() returns, so findings are carried out in the captured
    // variables.
    WhenModal<CSelectDevDlg>([&](CSelectDevDlg& select) {
        // No camera at all: the list says so and offers the ways to one.
        QWidget* empty = Find<QWidget>(select, "emptyState");
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible());
        EXPECT_TRUE(Shows(WindowTexts(), "没有找到摄像头"));

        WhenModal<CSourceEditDlg>([&](CSourceEditDlg& edit) {
            EXPECT_EQ(edit.windowTitle(), QStringLiteral("添加网络摄像头"));
            Type(edit, "name", "Garage");
            Type(edit, "address", address);
            Type(edit, "user", kUser);
            Type(edit, "password", kPassword);
            QTest::mouseClick(Find<QPushButton>(edit, "test"), Qt::LeftButton);
            QLabel* picture = Find<QLabel>(edit, "picture");
            pictureShown = QTest::qWaitFor([&] { return !picture->pixmap().isNull(); }, 30000);
            // Read after the wait, so that it holds the outcome and not the progress message. If
            // no picture came, it is the text printed with the later failures.
            tested = Find<QLabel>(edit, "testText")->text();
            if (pictureShown) {
                // The whole picture, within its frame.
                const QSizeF shown = picture->pixmap().deviceIndependentSize();
                EXPECT_LE(shown.width(), picture->contentsRect().width());
                EXPECT_LE(shown.height(), picture->contentsRect().height());
                // 320/240 is 1.333; the margin of 0.02 leaves room for rounding to whole pixels,
                // as 201x150 gives 1.340.
                EXPECT_NEAR(shown.width() / shown.height(), 320.0 / 240.0, 0.02);
            }
            QTest::mouseClick(ButtonWithText(edit, "确定"), Qt::LeftButton);
        });
        QTest::mouseClick(Find<QPushButton>(select, "emptyAddNetwork"), Qt::LeftButton);

        auto* list = qobject_cast<platform::ReportListView*>(
            platform::GetDlgItem(&select, res::IDC_DEVICE_LIST));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        // The row adds a number to the name, while the name saved in the settings stays plain
        // "Garage".
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Garage #1"));
        EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_FALSE(empty->isVisible());
        // Collected before the click on OK, which closes the dialog.
        selectionTexts = WindowTexts();
        QTest::mouseClick(platform::GetDlgItem(&select, res::IDOK), Qt::LeftButton);
    });
    CWardenDlg& w = Open();
    // Cells are drawn only while they can be seen.
    w.show();

    // Waits for a cell as well, since element 0 is used from here on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.IsMonitoring() && !g_pCellWnds.empty(); }, 30000));
    EXPECT_TRUE(pictureShown) << tested.toStdString();
    EXPECT_TRUE(tested.contains("320x240")) << tested.toStdString();
    EXPECT_TRUE(tested.contains("MJPEG")) << tested.toStdString();
    // Live, and recorded for a while.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g_pCellWnds[0]->Picture().isNull(); }, 30000));
    QTest::qWait(1500);
    const std::vector<QString> monitoringTexts = WindowTexts();
    EXPECT_EQ(g_pCellWnds[0]->windowTitle(), QStringLiteral("Garage #1"));
    // Capture has to end before the files are counted and decoded.
    StopAndWait();

    const std::vector<std::string> files = Recordings(m_save);
    ASSERT_EQ(files.size(), 1u);
    const DecodedVideo video = DecodeVideo(files[0]);
    EXPECT_TRUE(video.opened);
    EXPECT_EQ(video.size, cv::Size(320, 240));
    EXPECT_GT(video.frames, 0);
    // The server saw the probe and the camera with the right credentials, after the first
    // request without them was refused.
    EXPECT_GE(server.Admitted(), 2);
    EXPECT_GE(server.Refused(), 1);

    // Kept apart from the address, in a file only its owner reads.
    const std::vector<ConfiguredSource> sources = ReadSourceList(Ini());
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].source, address);
    EXPECT_EQ(sources[0].name, "Garage");
    EXPECT_EQ(sources[0].user, kUser);
    EXPECT_EQ(sources[0].password, kPassword);
    struct stat st {};
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    // 077 covers the group and other bits: 0600 leaves 0 and passes, 0644 leaves 044 and fails.
    EXPECT_EQ(st.st_mode & 077, 0u);

    // Never in a window, a log line or an address.
    for (const std::string& secret : {std::string(kPassword), std::string(kEncodedPassword)}) {
        SCOPED_TRACE(secret);
        EXPECT_FALSE(Shows(selectionTexts, secret));
        EXPECT_FALSE(Shows(monitoringTexts, secret));
        for (const std::string& line : log.Lines()) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        EXPECT_EQ(sources[0].source.find(secret), std::string::npos);
    }
    // With no lines captured, the search above would pass without having looked at anything.
    EXPECT_FALSE(log.Lines().empty());
}

// A port on which nothing listens.
int ClosedPort() {
    // Bound but never listening, and closed on return, so a connection to the port is refused at
    // once instead of timing out.
    const platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Zeroed, so the port is 0 and bind() picks a free one, which getsockname() then writes back
    // here.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

TEST(SourceEditDlg, EachFailureIsToldApartWhileTheDialogStaysUsable) {
    NoSecretService noKeyring;
    TempDir dir;
    MjpegHttpServer guarded({320, 240}, 10.0);
    guarded.RequireBasicAuth(kUser, kPassword);
    MjpegHttpServer silent({320, 240}, 10.0, 0, MjpegHttpServer::Behaviour::kSilent);
    WriteFileText(dir.File("notes.txt"), "Front door camera: ask the caretaker.\n");
    const auto http = [](int port) {
        return "http://127.0.0.1:" + std::to_string(port) + "/video";
    };
    struct Case {
        const char* name;
        StreamKind kind;
        std::string address;
        const char* password;
        const char* says;
    };
    const Case cases[] = {
        {"refused", StreamKind::kNetwork, http(ClosedPort()), "", "连接被拒绝"},
        {"time-out", StreamKind::kNetwork, http(silent.port()), "", "连接超时"},
        {"wrong password", StreamKind::kNetwork, http(guarded.port()), "wrong", "用户名或密码错误"},
        {"text file", StreamKind::kFile, dir.File("notes.txt"), "", "这不是视频文件"},
    };
    std::vector<QString> messages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSourceEditDlg edit(c.kind, nullptr);
        edit.show();
        Type(edit, "address", c.address);
        if (c.kind == StreamKind::kNetwork) {
            Type(edit, "user", kUser);
            Type(edit, "password", c.password);
        }
        QPushButton* test = Find<QPushButton>(edit, "test");
        QLabel* text = Find<QLabel>(edit, "testText");
        // The timer fires only while events are served, so the count shows whether the test
        // blocked the window. Only the time-out case is checked, as the others may end within a
        // tick or two.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        QTest::mouseClick(test, Qt::LeftButton);
        // Disabled by the time the click returns; being enabled again is what marks the end of the
        // test below.
        EXPECT_FALSE(test->isEnabled());
        // While the test runs the dialog takes typing.
        Type(edit, "name", "still typing");
        EXPECT_EQ(Find<QLineEdit>(edit, "name")->text(), QStringLiteral("still typing"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return test->isEnabled(); }, 30000));
        messages.push_back(text->text());
        EXPECT_TRUE(text->text().contains(QString::fromUtf8(c.says))) << text->text().toStdString();
        EXPECT_TRUE(Find<QLabel>(edit, "picture")->pixmap().isNull());
        EXPECT_FALSE(text->text().contains(QString::fromUtf8(kPassword)));
        if (c.kind == StreamKind::kNetwork && std::string(c.name) == "time-out") {
            // The window went on being served the whole time.
            EXPECT_GT(ticks, 10);
        }
    }
    // Each failure has words of its own.
    for (size_t i = 0; i < messages.size(); ++i) {
        // Needed besides the check for expected words: a single message holding all four phrases
        // would pass that one.
        for (size_t j = i + 1; j < messages.size(); ++j) {
            EXPECT_NE(messages[i], messages[j]);
        }
    }
    EXPECT_GE(guarded.Refused(), 1);
    EXPECT_EQ(guarded.Admitted(), 0);
}

TEST(SourceEditDlg, ClosingWhileTestingGivesTheTestUp) {
    NoSecretService noKeyring;
    MjpegHttpServer silent({320, 240}, 10.0, 0, MjpegHttpServer::Behaviour::kSilent);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "closed");
        // The server's counts run on over both rounds. In the second round one test has ended
        // already, so the wait below needs a second admitted request and not the first.
        const int endedBefore = silent.Ended();
        auto edit = std::make_unique<CSourceEditDlg>(StreamKind::kNetwork, nullptr);
        edit->show();
        Type(*edit, "address", "http://127.0.0.1:" + std::to_string(silent.port()) + "/video");
        QTest::mouseClick(Find<QPushButton>(*edit, "test"), Qt::LeftButton);
        // The server has the request and keeps the test waiting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Admitted() > endedBefore; }, 20000));
        edit->reject();
        // A rejected dialog is only hidden and can still be inspected; a destroyed one tests that
        // the worker outlives it without touching it.
        if (destroy) {
            edit.reset();
        }
        // The worker ends and hangs up on the server; nothing of it reaches the dialog.
        ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Ended() > endedBefore; }, 20000));
        // Delivers whatever the worker may have queued, so a late result would have replaced the
        // progress text before it is compared.
        QCoreApplication::processEvents();
        if (edit) {
            EXPECT_EQ(Find<QLabel>(*edit, "testText")->text(), QStringLiteral("正在测试……"));
        }
    }
}

}  // namespace
