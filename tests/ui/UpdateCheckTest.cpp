#include <QTest>

#include "MainWindowFixture.h"
#include "shell/MessageIds.h"
#include "support/HttpTestServer.h"

namespace {

const std::string kFailedText =
    "无法获取最新版本信息，可能是以下原因导致：\n1.网络连接断开；\n2.防火墙阻止了本软件，"
    "请允许本软件访问网络；\n3.杀软误报，请让杀软放行本软件；\n";

std::string Entry(const std::string& version, const std::string& extra = {}) {
    return "<?xml version=\"1.0\"?><update><soft><name>Warden</name><version>" + version +
           "</version>" + extra + "</soft></update>";
}

}  // namespace

// The main window's update checks against a real server named in the settings file.
class UpdateCheckTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ClearProxyVariables(env);
        Forget();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        Forget();
    }

    static void Forget() {
        std::lock_guard lock(g_updateMutex);
        g_updateInfo = UpdateInfo{};
        g_strHelpUrl = WARDEN_HELP_URL;
    }

    // The document the settings file names, answered with status and body.
    void Serve(int status, const std::string& body) {
        HttpReply reply;
        reply.status = status;
        reply.body = body;
        server.Route("/svn/trunk/url/Warden.xml", reply);
        WriteIniString(Ini(), "update", "url", server.Url("/svn/trunk/url/Warden.xml"));
    }

    // Waits until the window's checks have ended, taking their messages meanwhile.
    bool ChecksEnded() {
        return QTest::qWaitFor([this] { return dlg->m_updateChecks.Running() == 0; }, 60000);
    }

    std::vector<std::string> Boxes() {
        std::lock_guard lock(mutex);
        return boxes;
    }
    std::vector<std::string> Opened() {
        std::lock_guard lock(mutex);
        return opened;
    }

    testsupport::ScopedEnv env;
    HttpTestServer server;
};

TEST_F(UpdateCheckTest, StartUpCheckSpeaksOnlyOfAnotherVersion) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::vector<std::string> boxes;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"current", 200, Entry("2013"), {}, {}},
        {"current, padded", 200, Entry(" 2013 "), {}, {}},
        {"newer",
         200,
         Entry("2014", "<downurl> https://down.example/warden </downurl>"),
         {kUpdateNewerText},
         {"https://down.example/warden"}},
        {"newer, javascript download address",
         200,
         Entry("2014", "<downurl>javascript:alert(1)</downurl>"),
         {kUpdateNewerText},
         {}},
        {"newer, file download address",
         200,
         Entry("2014", "<downurl>file:///usr/bin/xterm</downurl>"),
         {kUpdateNewerText},
         {}},
        {"404", 404, Entry("2014"), {}, {}},
        {"500", 500, Entry("2014"), {}, {}},
        {"no XML", 200, "<html>down for maintenance", {}, {}},
    };
    for (const Case& c : cases) {
        Forget();
        boxes.clear();
        opened.clear();
        Serve(c.status, c.body);
        const size_t before = server.Requests().size();
        Make();
        ASSERT_TRUE(server.WaitForRequests(before + 1)) << c.name;
        ASSERT_TRUE(ChecksEnded()) << c.name;
        EXPECT_EQ(Boxes(), c.boxes) << c.name;
        EXPECT_EQ(Opened(), c.opened) << c.name;
        dlg.reset();
    }
}

TEST_F(UpdateCheckTest, CheckAskedForByTheUserReportsEveryOutcome) {
    Serve(404, "");
    Make();
    ASSERT_TRUE(server.WaitForRequests(1));
    ASSERT_TRUE(ChecksEnded());
    EXPECT_TRUE(Boxes().empty());  // the start-up check failed silently

    struct Case {
        const char* name;
        int status;
        std::string body;
        std::vector<std::string> boxes;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"current", 200, Entry("2013"), {kUpdateCurrentText}, {}},
        {"newer",
         200,
         Entry("2014", "<downurl>http://down.example/w</downurl>"),
         {kUpdateNewerText},
         {"http://down.example/w"}},
        {"404", 404, Entry("2014"), {kFailedText}, {}},
        {"500", 500, Entry("2014"), {kFailedText}, {}},
        {"no soft for this product",
         200,
         "<update><soft><name>Other</name></soft></update>",
         {kFailedText},
         {}},
    };
    for (const Case& c : cases) {
        boxes.clear();
        opened.clear();
        Serve(c.status, c.body);
        g_pMainDlg->StartUpdateCheck(true);
        ASSERT_TRUE(ChecksEnded()) << c.name;
        EXPECT_EQ(Boxes(), c.boxes) << c.name;
        EXPECT_EQ(Opened(), c.opened) << c.name;
    }
}

TEST_F(UpdateCheckTest, UnreachableServerIsReportedOnlyWhenAskedFor) {
    std::string deadUrl;
    {
        HttpTestServer gone;
        deadUrl = gone.Url("/Warden.xml");
    }
    WriteIniString(Ini(), "update", "url", deadUrl);
    Make();
    ASSERT_TRUE(ChecksEnded());
    EXPECT_TRUE(Boxes().empty());

    dlg->StartUpdateCheck(true);
    ASSERT_TRUE(ChecksEnded());
    EXPECT_EQ(Boxes(), std::vector<std::string>{kFailedText});
}

TEST_F(UpdateCheckTest, HelpPageFromTheDocumentIsOpenedByTheHelpCommands) {
    Serve(200, Entry("2013", "<help>https://help.example/warden</help>"));
    CWardenDlg& w = Make();
    ASSERT_TRUE(server.WaitForRequests(1));
    ASSERT_TRUE(ChecksEnded());
    opened.clear();
    w.OnCommand(ID_VISIT_BLOG);
    w.OnCommand(ID_FEEDBACK);
    EXPECT_EQ(Opened(), (std::vector<std::string>{"https://help.example/warden",
                                                  "https://help.example/warden"}));
}

TEST_F(UpdateCheckTest, ResultTableForBothKindsOfCheck) {
    Serve(404, "");
    CWardenDlg& w = Make();
    ASSERT_TRUE(ChecksEnded());
    {
        std::lock_guard lock(g_updateMutex);
        g_updateInfo.downloadUrl = "http://down.example/w";
    }
    const struct {
        uintptr_t wParam;
        intptr_t lParam;
        std::vector<std::string> boxes;
    } cases[] = {
        {kUpdateFailed, 0, {}},
        {kUpdateFailed, kUpdateAskedByUser, {kFailedText}},
        {kUpdateCurrent, 0, {kUpdateCurrentText}},
        {kUpdateCurrent, kUpdateAskedByUser, {kUpdateCurrentText}},
        {kUpdateNewer, 0, {kUpdateNewerText}},
        {kUpdateNewer, kUpdateAskedByUser, {kUpdateNewerText}},
        {77, kUpdateAskedByUser, {}},
    };
    for (const auto& c : cases) {
        boxes.clear();
        EXPECT_EQ(platform::SendWindowMessage(&w, WM_UPDATE_RESULT, c.wParam, c.lParam), 0);
        EXPECT_EQ(Boxes(), c.boxes) << c.wParam << " " << c.lParam;
    }
}

TEST_F(UpdateCheckTest, ClosingNeverWaitsForAHangingServer) {
    HttpReply hang;
    hang.silent = true;
    server.Route("/hang", hang);
    WriteIniString(Ini(), "update", "url", server.Url("/hang"));
    CWardenDlg& w = Make();
    w.m_updateChecks.SetTimeoutSeconds(3600);
    w.StartUpdateCheck(true);
    ASSERT_TRUE(server.WaitForRequests(2));
    w.OnCancel();
    // A result that would arrive now is not shown either.
    EXPECT_EQ(platform::SendWindowMessage(&w, WM_UPDATE_RESULT, kUpdateCurrent), 0);
    dlg.reset();  // stops both checks and joins them
    QCoreApplication::processEvents();
    EXPECT_TRUE(Boxes().empty());
}
