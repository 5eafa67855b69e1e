#include <gtest/gtest.h>

#include <QTest>

#include <mutex>
#include <string>

#include "camera/CameraDS.h"
#include "camera/StreamSource.h"
#include "support/CameraTestFiles.h"
#include "support/MjpegHttpServer.h"
#include "support/ScriptedV4l2Device.h"

namespace {

// An MJPEG camera on 127.0.0.1, addressed with a user name and password.
class NetworkSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A silent server is given up on quickly.
        SetStreamTimeouts(
            StreamTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(400)});
        ASSERT_GT(m_server.port(), 0);
        m_address = "http://viewer:s3cret@127.0.0.1:" + std::to_string(m_server.port()) +
                    "/video.mjpg?pwd=s3cret";
        m_settings.WriteSources({m_address});
    }
    void TearDown() override { SetStreamTimeouts(std::nullopt); }
    bool Open() {
        int width = 640;
        int height = 480;
        const bool opened = m_camera.Open(0, false, width, height);
        EXPECT_EQ(width, 160);
        EXPECT_EQ(height, 120);
        return opened;
    }

    MjpegHttpServer m_server{cv::Size(160, 120), 25.0};
    ScriptedV4l2Device m_device;
    ScopedSettingsFile m_settings;
    CCameraDS m_camera;
    std::string m_address;
};

TEST_F(NetworkSourceTest, NameHidesTheCredentialsAndFramesFlow) {
    char name[260] = {};
    ASSERT_TRUE(CCameraDS::GetDeviceName(0, name, sizeof(name)));
    EXPECT_EQ(std::string(name),
              "http://127.0.0.1:" + std::to_string(m_server.port()) + "/video.mjpg");
    ASSERT_TRUE(Open());
    // A busy machine may miss a frame now and then; most must arrive, top row first.
    int delivered = 0;
    for (int i = 0; i < 8; ++i) {
        if (cv::Mat* frame = m_camera.GrabFrame()) {
            EXPECT_GE(ReadTestFrameIndex(*frame), 0);
            ++delivered;
        }
    }
    EXPECT_GE(delivered, 4);
}

// Collects what the program logs while it lives.
class LogCapture {
  public:
    LogCapture() {
        s_lines.clear();
        m_previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                std::lock_guard lock(s_mutex);
                s_lines += text.toStdString() + "\n";
            });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static std::string Text() {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

  private:
    QtMessageHandler m_previous;
    static inline std::mutex s_mutex;
    static inline std::string s_lines;
};

TEST_F(NetworkSourceTest, TheLogTellsOfFailuresWithoutTheCredentials) {
    LogCapture log;
    ASSERT_TRUE(Open());
    m_server.Stop();
    // The source reads on the grabbing thread: grabs find the end.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            m_camera.GrabFrame();
            return m_camera.IsLost();
        },
        20000));
    m_camera.Close();
    int width = 640;
    int height = 480;
    EXPECT_FALSE(m_camera.Open(0, false, width, height));
    const std::string text = LogCapture::Text();
    EXPECT_NE(text.find("127.0.0.1:" + std::to_string(m_server.port()) + "/video.mjpg ended"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("viewer"), std::string::npos) << text;
}

struct ServerFault {
    const char* what;
    void (*fault)(MjpegHttpServer&);
};

class ServerFaults : public NetworkSourceTest, public ::testing::WithParamInterface<ServerFault> {};

TEST_P(ServerFaults, GiveNullFramesThenALostSourceThatStillCloses) {
    ASSERT_TRUE(Open());
    ASSERT_NE(m_camera.GrabFrame(), nullptr);
    GetParam().fault(m_server);
    bool sawNull = false;
    for (int i = 0; i < 20 && !sawNull; ++i) {
        sawNull = m_camera.GrabFrame() == nullptr;
    }
    EXPECT_TRUE(sawNull) << GetParam().what;
    // A server that stopped ends the stream at once, a silent one at the read time-out.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            m_camera.GrabFrame();
            return m_camera.IsLost();
        },
        20000))
        << GetParam().what;
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    m_camera.Close();
    EXPECT_FALSE(m_camera.IsLost());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaults,
    ::testing::Values(ServerFault{"stopped", [](MjpegHttpServer& s) { s.Stop(); }},
                      ServerFault{"stalled", [](MjpegHttpServer& s) { s.Stall(); }}));

}  // namespace
