// The web page of the real program, as a person meets it: Warden on a private display with two
// test-pattern cameras and the web page switched on; Debian's Chromium, headless, signs in over
// TLS at a phone's width, watches the live grid, takes a photo, finds it listed, opens an event's
// frame and signs out. Screenshots at phone and desktop widths go to $WARDEN_SHOT_DIR when set.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTest>

#include <fstream>

#include "app/WebControl.h"
#include "platform/MessageBox.h"
#include "platform/StatusBar.h"
#include "shell/Settings.h"
#include "support/DesktopSession.h"
#include "support/HttpClient.h"
#include "support/ProgramRun.h"
#include "support/WebDriver.h"
#include "support/WebTestServer.h"
#include "ui/WardenDlg.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPhoneWidth = 390;
constexpr int kPhoneHeight = 844;

std::string Settings(int port) {
    return "[main]\nssdevdlg=0\n[sources]\nsource0=testpattern\nsource1=testpattern\n"
           "name1=后门\n[web]\nenabled=1\nlisten=127.0.0.1\nport=" +
           std::to_string(port) + "\npasshash=" + WebTestServer::PasswordHash() + "\n";
}

void Keep(const std::string& name, const std::string& png) {
    const QByteArray folder = qgetenv("WARDEN_SHOT_DIR");
    if (folder.isEmpty() || png.empty()) {
        return;
    }
    std::ofstream(folder.toStdString() + "/" + name + ".png", std::ios::binary) << png;
}

// Waits for the page's script to report true.
bool WaitInPage(WebDriver& browser, const std::string& condition,
                std::chrono::milliseconds limit = 20s) {
    return WebDriver::WaitFor([&] { return browser.Run("return !!(" + condition + ");").toBool(); },
                              limit);
}

}  // namespace

TEST(RemoteViewing, APhoneSignsInWatchesTakesAPhotoAndViewsAnEvent) {
    DesktopSession desktop({.windowManager = true, .tray = false});
    if (!desktop.IsUp()) {
        GTEST_SKIP() << desktop.Problem();
    }
    WebDriver browser(kPhoneWidth, kPhoneHeight);
    if (!browser.IsUp()) {
        GTEST_SKIP() << browser.Problem();
    }
    const int port = FreeLocalPort();
    ProgramRun run(Settings(port));
    ASSERT_TRUE(run.Start(desktop.Environment()));
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    // The program made its certificate beside its settings; a script trusts exactly that one.
    HttpCall probe;
    probe.url = base + "/login";
    probe.caFile = run.Folder() + "web-cert.pem";
    probe.timeoutSeconds = 2;
    ASSERT_TRUE(WebDriver::WaitFor([&] { return Call(probe).status == 200; }, 30s))
        << run.Output().toStdString();

    // Not signed in: the sign-in page.
    ASSERT_TRUE(browser.Navigate(base + "/"));
    ASSERT_TRUE(WaitInPage(browser, "document.getElementById('signin')"));
    EXPECT_NE(browser.CurrentUrl().find("/login"), std::string::npos);
    Keep("phone-signin", browser.Screenshot());
    ASSERT_TRUE(browser.Type(browser.Find("#user"), WebTestServer::kUser));
    ASSERT_TRUE(browser.Type(browser.Find("#password"), WebTestServer::kPassword));
    ASSERT_TRUE(browser.Click(browser.Find("#signin")));

    // The live grid: both cameras, recording, their pictures changing.
    ASSERT_TRUE(WaitInPage(browser, "document.querySelectorAll('#grid figure').length === 2"))
        << browser.CurrentUrl();
    EXPECT_EQ(browser.Run("return document.querySelector('#cam1 .name').textContent").toString(),
              QStringLiteral("后门"));
    ASSERT_TRUE(WaitInPage(browser, "document.querySelector('#cam0 img').dataset.frame"));
    const QString first =
        browser.Run("return document.querySelector('#cam0 img').dataset.frame").toString();
    EXPECT_TRUE(WaitInPage(
        browser, "document.querySelector('#cam0 img').dataset.frame !== '" + first.toStdString() +
                     "' && document.querySelector('#cam0 img').naturalWidth > 0"));
    EXPECT_TRUE(
        WaitInPage(browser, "document.querySelector('#cam0').dataset.state === 'recording'"));
    EXPECT_TRUE(WaitInPage(
        browser, "/\\d\\d:\\d\\d:\\d\\d/.test(document.getElementById('clock').textContent)"));
    Keep("phone-live", browser.Screenshot());

    // A photo, then found in the day's list with its picture.
    ASSERT_TRUE(browser.Click(browser.Find("button[data-command=photos]")));
    EXPECT_TRUE(
        WaitInPage(browser, "document.getElementById('result').dataset.outcome === 'done'"));
    ASSERT_TRUE(browser.Navigate(base + "/recordings"));
    EXPECT_TRUE(WaitInPage(browser,
                           "[...document.querySelectorAll('#photos li.photo img')].some(i => "
                           "i.complete && i.naturalWidth > 0)",
                           30s));
    // The test pattern moves: its recordings hold events, listed once their seconds are in.
    EXPECT_TRUE(WaitInPage(browser, "document.querySelector('#events li.event a')", 30s));
    Keep("phone-recordings", browser.Screenshot());

    // An event's frame.
    ASSERT_TRUE(browser.Click(browser.Find("#events li.event a")));
    EXPECT_TRUE(WaitInPage(browser,
                           "document.getElementById('frame').complete && "
                           "document.getElementById('frame').naturalWidth === 640 && "
                           "document.getElementById('frame').dataset.at !== undefined"));
    EXPECT_NE(browser.CurrentUrl().find("/view?"), std::string::npos);
    Keep("phone-event", browser.Screenshot());

    // The same pages on a desktop.
    browser.SetWindowSize(1280, 900);
    browser.Navigate(base + "/");
    WaitInPage(browser,
               "document.querySelector('#cam1 img') && document.querySelector('#cam1 "
               "img').naturalWidth > 0");
    Keep("desktop-live", browser.Screenshot());
    browser.Navigate(base + "/status");
    WaitInPage(browser, "document.getElementById('free').textContent.length > 0");
    EXPECT_EQ(browser.Run("return document.getElementById('monitoring').textContent").toString(),
              QStringLiteral("正在监控录像中"));
    Keep("desktop-status", browser.Screenshot());
    browser.Navigate(base + "/recordings");
    WaitInPage(browser, "document.querySelector('#recordings li.recording')");
    Keep("desktop-recordings", browser.Screenshot());
    browser.SetWindowSize(kPhoneWidth, kPhoneHeight);
    browser.Navigate(base + "/status");
    WaitInPage(browser, "document.getElementById('free').textContent.length > 0");
    Keep("phone-status", browser.Screenshot());

    // Signing out ends the session: the grid asks for a sign-in again.
    ASSERT_TRUE(browser.Click(browser.Find("#signout")));
    EXPECT_TRUE(WaitInPage(browser, "document.getElementById('signin')"));
    browser.Navigate(base + "/");
    EXPECT_TRUE(WaitInPage(browser, "document.getElementById('signin')"));

    run.Signal(SIGTERM);
    EXPECT_TRUE(run.WaitForExit(15000));
    const QString log = run.Output();
    EXPECT_TRUE(log.contains("user admin signed in from 127.0.0.1")) << log.toStdString();
    EXPECT_TRUE(log.contains("user admin signed out")) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8(WebTestServer::kPassword)));
}

// A station started hidden in the tray draws no cell for the screen, but a remote viewer still
// gets every camera's live picture, and it goes on changing.
TEST(RemoteViewing, AStationHiddenInTheTrayShowsAViewerLivePictures) {
    DesktopSession desktop({.windowManager = true, .tray = true});
    if (!desktop.IsUp()) {
        GTEST_SKIP() << desktop.Problem();
    }
    const int port = FreeLocalPort();
    ProgramRun run(Settings(port) + "[auto]\nhide=1\n");
    ASSERT_TRUE(run.Start(desktop.Environment()));
    auto snapshot = [&](int camera) {
        HttpCall call;
        call.url = "https://127.0.0.1:" + std::to_string(port) + "/api/cameras/" +
                   std::to_string(camera) + "/snapshot.jpg";
        call.caFile = run.Folder() + "web-cert.pem";
        call.user = WebTestServer::kUser;
        call.password = WebTestServer::kPassword;
        call.timeoutSeconds = 5;
        return Call(call);
    };
    for (int camera = 0; camera < 2; ++camera) {
        SCOPED_TRACE("camera " + std::to_string(camera));
        HttpAnswer first;
        ASSERT_TRUE(WebDriver::WaitFor(
            [&] {
                first = snapshot(camera);
                return first.status == 200;
            },
            30s))
            << first.status << " " << run.Output().toStdString();
        EXPECT_FALSE(first.body.empty());
        EXPECT_TRUE(WebDriver::WaitFor(
            [&] {
                const HttpAnswer next = snapshot(camera);
                return next.status == 200 && next.Header("etag") != first.Header("etag");
            },
            10s));
    }
}

// A port in use: the program goes on, and the status bar and the log say why the web page is
// not there; once the port is free and the options are saved again, it starts.
TEST(RemoteViewing, PortInUseIsToldNotFatal) {
    TempDir dir;
    const CAppSettings saved = g_settings;
    g_settings.m_strIniPath = dir.File("Warden.ini");
    platform::SetMessageBoxResponder(
        [](const platform::MessageBoxRequest&) { return platform::kIdOk; });
    const int port = FreeLocalPort();
    // Somebody else listens there.
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        WriteFileText(g_settings.m_strIniPath,
                      "[main]\nssdevdlg=0\n[web]\nenabled=1\nlisten=127.0.0.1\nport=" +
                          std::to_string(port) + "\n");
        CWardenDlg dlg({"Warden"});
        dlg.OnInitDialog();
        {
            WebControl web(dlg);
            EXPECT_EQ(dlg.StatusBar()->Text(2), QStringLiteral("远程查看失败！"));
            EXPECT_EQ(dlg.StatusBar()->Message(),
                      QStringLiteral("远程查看无法启动：端口 %1 已被占用").arg(port));
            ::close(fd);
            web.Apply();  // as after the options were saved again
            EXPECT_EQ(dlg.StatusBar()->Text(2), QStringLiteral("远程查看未设密码"));
            EXPECT_EQ(web.Port(), port);
            // Switched off: the pane clears and the port is free again.
            WriteIniInt(g_settings.m_strIniPath, "web", "enabled", 0);
            web.Apply();
            EXPECT_EQ(dlg.StatusBar()->Text(2), QString());
            EXPECT_EQ(web.Port(), 0);
        }
        dlg.OnCancel();
    }
    platform::SetMessageBoxResponder(nullptr);
    g_settings = saved;
}
