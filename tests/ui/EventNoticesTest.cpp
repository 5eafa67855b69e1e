/*
 * Follows a camera event from a recording's thread to a desktop notice, and the user's click back
 * to the recording. A private session bus carries a fake notification service on one connection
 * and the code under test on another: an event told to LiveEvents becomes a Notify call, which the
 * fake keeps and answers, and its Click() sends the signal that leads to the callback with video
 * id and second. The other test leaves the service out and expects the fallback handler to be
 * called. The ini, the bus and the service must be ready before EventNotices is made.
 */
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "monitor/LiveEvents.h"
#include "shell/Settings.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "ui/EventNotices.h"

namespace {

// The standard name of the desktop's notification service; Click() uses the same string as the
// interface name.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// What a notification service was asked to show.
struct Asked {
    QString app;
    QString summary;
    QString body;
    QStringList actions;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

// A notification service of the test's own: answers Notify with a new id and keeps what it was
// asked; Click says the user clicked a notice.
class FakeNotificationService : public QDBusVirtualObject {
  public:
    explicit FakeNotificationService(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Notifications\">"
            "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" "
            "direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" "
            "direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"as\" "
            "direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" "
            "direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // The count matches the eight inputs declared in introspect(), and the indexes below rely
        // on it. Any other call is handed back to QtDBus as unhandled.
        if (message.member() != QStringLiteral("Notify") || message.arguments().size() != 8) {
            return false;
        }
        const QList<QVariant> args = message.arguments();
        Asked asked;
        asked.app = args[0].toString();
        asked.summary = args[3].toString();
        asked.body = args[4].toString();
        asked.actions = args[5].toStringList();
        // The hints arrive still marshalled and need a cast to become a map; the picture inside is
        // in turn a marshalled structure.
        const QVariantMap hints = qdbus_cast<QVariantMap>(args[6].value<QDBusArgument>());
        if (hints.contains(QStringLiteral("image-data"))) {
            const QDBusArgument image =
                hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
            int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
            bool alpha = true;
            QByteArray bytes;
            image.beginStructure();
            // The fields have to be read in the order and with the types the sender wrote them.
            image >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
            image.endStructure();
            // The size is kept only for an 8-bit picture of three channels without alpha whose
            // bytes cover its rows: 64 by 48 with a stride of 192 needs 9216 bytes. Otherwise it
            // stays 0 and the test's size check fails.
            if (!alpha && bits == 8 && channels == 3 && bytes.size() >= stride * height) {
                asked.pictureWidth = width;
                asked.pictureHeight = height;
            }
        }
        // Taken before the push, so ids start at 1; the first notice gets 1, the id the test
        // clicks.
        const uint id = static_cast<uint>(m_asked.size() + 1);
        m_asked.push_back(asked);
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }

    // Sends the notice's id with the action key "default", which the notice must have offered
    // among its actions.
    void Click(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
        signal << id << QStringLiteral("default");
        m_bus.send(signal);
    }

    const std::vector<Asked>& AskedFor() const { return m_asked; }

  private:
    QDBusConnection m_bus;
    std::vector<Asked> m_asked;
};

LiveEvent EventOn(int device, const std::string& camera, int64_t videoId, int64_t second) {
    LiveEvent event;
    event.device = device;
    event.camera = camera;
    event.videoId = videoId;
    event.second = second;
    event.at = platform::WallClockNow();
    event.changed = 2.5;
    // cv::Mat takes rows before columns, so the picture is 64 wide and 48 high.
    event.picture = cv::Mat(48, 64, CV_8UC3, cv::Scalar(0, 128, 255));
    return event;
}

class EventNoticesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // g_settings is shared by the whole process, so the path is kept here and put back in
        // TearDown().
        m_savedIni = g_settings.m_strIniPath;
        g_settings.m_strIniPath = m_dir.File("Warden.ini");
        // Notices for the first camera only.
        WriteFileText(g_settings.m_strIniPath, "[notify]\ncamera0=1\ncamera1=0\n");
    }
    void TearDown() override { g_settings.m_strIniPath = m_savedIni; }

    TempDir m_dir;
    std::string m_savedIni;
};

TEST_F(EventNoticesTest, AnEventOnAWatchedCameraReachesTheDesktopOnceAMinuteAndItsClickOpensIt) {
    PrivateSessionBus bus;
    // A machine that cannot start a bus skips the test, since that says nothing about the notices.
    if (!bus.Problem().empty()) {
        GTEST_SKIP() << bus.Problem();
    }
    const QString address = QString::fromStdString(bus.Address());
    // Two connections to one bus make service and client talk as separate programs would.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address, "notice-service");
    QDBusConnection clientBus = QDBusConnection::connectToBus(address, "notice-client");
    ASSERT_TRUE(serviceBus.isConnected());
    ASSERT_TRUE(clientBus.isConnected());
    FakeNotificationService service(serviceBus);
    // The object comes before the name, so no call can reach the service while its path is still
    // empty.
    ASSERT_TRUE(serviceBus.registerVirtualObject(kPath, &service));
    ASSERT_TRUE(serviceBus.registerService(kService));

    std::vector<std::pair<int64_t, double>> opened;
    {
        // The inner scope ends the notices before the service and both connections are taken away;
        // opened lies outside because the callback refers to it.
        EventNotices notices(
            [&](int64_t videoId, double second) { opened.emplace_back(videoId, second); },
            clientBus);
        std::shared_ptr<LiveEvents> events = notices.Events();
        EXPECT_TRUE(events->Watched(0));
        EXPECT_FALSE(events->Watched(1));
        // Camera 2 has no line in the ini, and a missing line counts as off.
        EXPECT_FALSE(events->Watched(2));

        // Told from a camera's thread, as a recording runs.
        std::thread camera([&] {
            events->Tell(EventOn(0, "门口", 7, 12));
            events->Tell(EventOn(1, "车库", 8, 3));  // its notices are off
        });
        camera.join();
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.AskedFor().size() == 1; }, 10000));
        // Refers into the service's vector, which another notice could reallocate, so it is used
        // only before the next event is told.
        const Asked& asked = service.AskedFor()[0];
        EXPECT_EQ(asked.app, "Warden");
        EXPECT_TRUE(asked.summary.contains(QStringLiteral("门口"))) << asked.summary.toStdString();
        EXPECT_TRUE(asked.body.contains(QStringLiteral("2.5%"))) << asked.body.toStdString();
        EXPECT_TRUE(asked.actions.contains(QStringLiteral("default")));
        EXPECT_EQ(asked.pictureWidth, 64);
        EXPECT_EQ(asked.pictureHeight, 48);

        // Another event of the same camera within the minute is not news.
        events->Tell(EventOn(0, "门口", 7, 40));
        // Both events carry the current time, so they lie within the minute whatever their seconds
        // 12 and 40 say. A notice that must not come cannot be waited for; 800 ms of event
        // processing give a wrong one time to arrive.
        QTest::qWait(800);
        EXPECT_EQ(service.AskedFor().size(), 1u);

        // The click opens the recording at the event's second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return notices.Notifier().Open() == 1; }, 10000));
        service.Click(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
        EXPECT_EQ(opened, (std::vector<std::pair<int64_t, double>>{{7, 12.0}}));
    }
    serviceBus.unregisterService(kService);
    QDBusConnection::disconnectFromBus("notice-service");
    QDBusConnection::disconnectFromBus("notice-client");
}

TEST_F(EventNoticesTest, WithoutANotificationServiceTheFallbackSaysIt) {
    PrivateSessionBus bus;
    if (!bus.Problem().empty()) {
        GTEST_SKIP() << bus.Problem();
    }
    // A bus on which nobody serves notifications, and no bus at all.
    QDBusConnection empty =
        QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "notice-nobody");
    // The first connection works but finds no owner for the service name; the second names a
    // connection that was never opened, so nothing can be sent at all.
    for (QDBusConnection connection : {empty, QDBusConnection(QStringLiteral("no-such-bus"))}) {
        platform::DesktopNotifier notifier(connection);
        std::vector<QString> fallback;
        notifier.SetFallback([&](const platform::DesktopNotice& notice, std::function<void()>) {
            fallback.push_back(notice.title);
            return true;
        });
        notifier.Show({QStringLiteral("门口：发现活动"), QStringLiteral("10:00:00"), QImage()},
                      [] {});
        // The fallback may come only after a failed call has been reported, so events are
        // processed while waiting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fallback.empty(); }, 10000));
        EXPECT_EQ(fallback, std::vector<QString>{QStringLiteral("门口：发现活动")});
    }
    QDBusConnection::disconnectFromBus("notice-nobody");
}

}  // namespace
