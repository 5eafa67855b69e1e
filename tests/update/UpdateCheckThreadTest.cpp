#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <mutex>
#include <vector>

#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "support/HttpTestServer.h"
#include "update/UpdateCheck.h"
#include "update/UpdateCheckWorkers.h"

namespace {

// A window that records the messages it is sent.
class Window : public QObject {
  public:
    intptr_t OnWindowMessage(const platform::WindowMessage& msg) {
        messages.push_back(msg);
        return 0;
    }
    bool event(QEvent* e) override {
        return platform::DispatchWindowMessage(
                   e,
                   [this](const platform::WindowMessage& msg) { return OnWindowMessage(msg); }) ||
               QObject::event(e);
    }

    std::vector<platform::WindowMessage> messages;
};

std::string Entry(const std::string& version, const std::string& extra = {}) {
    return "<update><soft><name>Warden</name><version>" + version + "</version>" + extra +
           "</soft></update>";
}

HttpReply Document(std::string body, int status = 200) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

const std::string kBuiltInHelp = "http://help.warden.invalid/help/warden.html";

}  // namespace

class UpdateCheckThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearProxyVariables(env);
        Reset();
    }
    void TearDown() override { Reset(); }

    static void Reset() {
        std::lock_guard lock(g_updateMutex);
        g_updateInfo = UpdateInfo{};
        g_strHelpUrl = kBuiltInHelp;
    }

    // Runs one check on a worker while this thread takes its messages.
    std::vector<platform::WindowMessage> Check(const HttpReply& reply, bool report) {
        const std::string path = "/doc" + std::to_string(++m_documents);
        server.Route(path, reply);
        Window window;
        UpdateCheckRequest request;
        request.address = server.Url(path);
        request.report = report;
        request.timeoutSeconds = 1;
        auto worker = platform::StartWorkerThread(
            [&](std::stop_token stop) { return UpdateCheckThread(&window, request, stop); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !worker->IsRunning(); }, 60000));
        EXPECT_EQ(worker->ExitCode(), std::optional<unsigned>(0u));
        return window.messages;
    }

    static std::string HelpUrl() {
        std::lock_guard lock(g_updateMutex);
        return g_strHelpUrl;
    }

    testsupport::ScopedEnv env;
    HttpTestServer server;

  private:
    int m_documents = 0;
};

TEST_F(UpdateCheckThreadTest, ResultsReachTheWindowAsAskedFor) {
    struct Case {
        const char* name;
        HttpReply reply;
        bool report;
        std::vector<std::pair<uintptr_t, intptr_t>> sent;  // wParam, lParam
    };
    HttpReply silent;
    silent.silent = true;
    const Case cases[] = {
        {"current, at start-up", Document(Entry("2013")), false, {}},
        {"current, asked for", Document(Entry("2013")), true, {{kUpdateCurrent, 1}}},
        {"padded 2013 is current", Document(Entry("  2013 \n")), true, {{kUpdateCurrent, 1}}},
        {"newer, at start-up", Document(Entry("2014")), false, {{kUpdateNewer, 0}}},
        {"newer, asked for", Document(Entry("2014")), true, {{kUpdateNewer, 1}}},
        {"older counts as another version", Document(Entry("2012")), false, {{kUpdateNewer, 0}}},
        {"version with a suffix", Document(Entry("2013a")), false, {{kUpdateNewer, 0}}},
        {"404, at start-up", Document(Entry("2014"), 404), false, {}},
        {"404, asked for", Document(Entry("2014"), 404), true, {{kUpdateFailed, 1}}},
        {"500, asked for", Document(Entry("2014"), 500), true, {{kUpdateFailed, 1}}},
        {"no XML, asked for", Document("garbage"), true, {{kUpdateFailed, 1}}},
        {"never answers, at start-up", silent, false, {}},
        {"never answers, asked for", silent, true, {{kUpdateFailed, 1}}},
    };
    for (const Case& c : cases) {
        const auto messages = Check(c.reply, c.report);
        ASSERT_EQ(messages.size(), c.sent.size()) << c.name;
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].id, WM_UPDATE_RESULT) << c.name;
            EXPECT_EQ(messages[i].wParam, c.sent[i].first) << c.name;
            EXPECT_EQ(messages[i].lParam, c.sent[i].second) << c.name;
        }
    }
}

TEST_F(UpdateCheckThreadTest, EntryWithoutVersionOnAFirstCheckCountsAsAnotherVersion) {
    const auto messages = Check(Document("<r><soft><name>Warden</name></soft></r>"), false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].wParam, kUpdateNewer);
}

TEST_F(UpdateCheckThreadTest, HelpPageFromTheDocumentReplacesTheBuiltInOne) {
    Check(Document(Entry("2013", "<help></help>")), false);
    EXPECT_EQ(HelpUrl(), kBuiltInHelp);

    Check(Document(Entry("2013", "<help>javascript:alert(1)</help>")), false);
    EXPECT_EQ(HelpUrl(), kBuiltInHelp);

    Check(Document(Entry("2013", "<help>https://help.example/warden</help>")), false);
    EXPECT_EQ(HelpUrl(), "https://help.example/warden");

    // A later document without help leaves it; a failed check changes nothing.
    Check(Document(Entry("2013")), false);
    EXPECT_EQ(HelpUrl(), "https://help.example/warden");
    Check(Document("", 404), false);
    EXPECT_EQ(HelpUrl(), "https://help.example/warden");
    std::lock_guard lock(g_updateMutex);
    EXPECT_EQ(g_updateInfo.version, "2013");
}

TEST_F(UpdateCheckThreadTest, WithoutAWindowNothingIsFetched) {
    UpdateCheckRequest request;
    request.address = server.Url("/doc");
    request.report = true;
    EXPECT_EQ(UpdateCheckThread(nullptr, request, {}), 0u);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpdateCheckThreadTest, WorkersStartNoDuplicateAndStopAtOnce) {
    HttpReply hang;
    hang.silent = true;
    server.Route("/hang", hang);
    Window window;
    auto workers = std::make_unique<UpdateCheckWorkers>();
    workers->SetTimeoutSeconds(3600);

    EXPECT_TRUE(workers->Start(&window, false, server.Url("/hang")));
    // A silent check is under way: another silent one adds nothing, a reporting one does.
    EXPECT_FALSE(workers->Start(&window, false, server.Url("/hang")));
    EXPECT_TRUE(workers->Start(&window, true, server.Url("/hang")));
    EXPECT_FALSE(workers->Start(&window, true, server.Url("/hang")));
    EXPECT_FALSE(workers->Start(&window, false, server.Url("/hang")));
    ASSERT_TRUE(server.WaitForRequests(2));
    EXPECT_EQ(workers->Running(), 2u);

    // Both hang on the server; going away ends them without a message.
    workers.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(UpdateCheckThreadTest, AResultNobodyTookIsDroppedWhenTheCheckIsStopped) {
    server.Route("/doc", Document(Entry("2013")));
    Window window;
    UpdateCheckRequest request;
    request.address = server.Url("/doc");
    request.report = true;
    request.concluded = std::make_shared<std::atomic<bool>>(false);
    auto worker = platform::StartWorkerThread(
        [&](std::stop_token stop) { return UpdateCheckThread(&window, request, stop); });
    // This thread takes no message (not even while it waits here), so the check waits in its
    // send once it has its outcome. The check always concludes within its time-out.
    request.concluded->wait(false);
    worker.reset();  // stops and joins
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(UpdateCheckThreadTest, EndedChecksMakeRoomForNewOnes) {
    server.Route("/doc", Document(Entry("2013")));
    Window window;
    UpdateCheckWorkers workers;
    workers.SetTimeoutSeconds(1);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(workers.Start(&window, true, server.Url("/doc"))) << i;
        ASSERT_TRUE(QTest::qWaitFor([&] { return workers.Running() == 0; }, 60000));
    }
    EXPECT_EQ(window.messages.size(), 6u);
}
