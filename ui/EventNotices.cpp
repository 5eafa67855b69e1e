#include "ui/EventNotices.h"

#include <QDateTime>
#include <QImage>
#include <QSystemTrayIcon>

#include <string>

#include "shell/EventSettings.h"
#include "shell/Settings.h"
#include "ui/UiLog.h"

namespace {

using namespace std::chrono_literals;

// One notice a camera a minute at most.
constexpr auto kQuietFor = 60s;
// Events waiting for the window's thread at most; more in a moment are not news.
constexpr size_t kMaxWaiting = 32;
constexpr int kTakeEveryMs = 250;
constexpr int kDevices = 64;
constexpr int kTrayMessageMs = 10000;

QImage PictureOf(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.type() != CV_8UC3) {
        return {};
    }
    return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step[0]),
                  QImage::Format_BGR888)
        .copy();
}

}  // namespace

EventNotices::EventNotices(Open open, QDBusConnection bus, QObject* parent)
    : QObject(parent),
      m_open(std::move(open)),
      m_notifier(std::move(bus)),
      m_inbox(std::make_shared<Inbox>()) {
    // The cameras' threads only queue; they never wait for the window.
    m_events = std::make_shared<LiveEvents>([inbox = m_inbox](LiveEvent event) {
        std::lock_guard lock(inbox->mutex);
        if (inbox->events.size() < kMaxWaiting) {
            inbox->events.push_back(std::move(event));
        }
    });
    m_notifier.SetFallback(
        [this](const platform::DesktopNotice& notice, std::function<void()> clicked) {
            if (m_tray == nullptr || !m_tray->isVisible() || !QSystemTrayIcon::supportsMessages()) {
                return false;
            }
            m_trayClicked = std::move(clicked);
            m_tray->showMessage(notice.title, notice.body, QSystemTrayIcon::Information,
                                kTrayMessageMs);
            return true;
        });
    connect(&m_notifier, &platform::DesktopNotifier::shown, this, [](bool service) {
        qCInfo(lcUi) << "event notice shown" << (service ? "by the desktop" : "by the tray icon");
    });
    connect(&m_timer, &QTimer::timeout, this, [this] { TakeEvents(); });
    m_timer.start(kTakeEveryMs);
    Refresh();
    // The recordings window's switches and threshold count for a run that is going on.
    m_settingsListener = g_settings.Listen([this](const SettingsChange& change) {
        if (change.Touches("notify") || change.Touches("detect", "eventshare")) {
            QMetaObject::invokeMethod(
                this, [this] { Refresh(); }, Qt::QueuedConnection);
        }
    });
}

EventNotices::~EventNotices() {
    g_settings.Unlisten(m_settingsListener);
}

void EventNotices::SetTray(QSystemTrayIcon* tray) {
    m_tray = tray;
    if (m_tray != nullptr) {
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (m_trayClicked) {
                m_trayClicked();
            }
        });
    }
}

void EventNotices::Refresh() {
    m_events->SetRule(EventRule{EventShareSetting(), false});
    for (int device = 0; device < kDevices; ++device) {
        m_events->SetWatched(device, NotifyCameraSetting(device));
    }
}

void EventNotices::TakeEvents() {
    std::deque<LiveEvent> events;
    {
        std::lock_guard lock(m_inbox->mutex);
        events.swap(m_inbox->events);
    }
    for (const LiveEvent& event : events) {
        Tell(event);
    }
}

void EventNotices::Tell(const LiveEvent& event) {
    if (!m_events->Watched(event.device)) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto last = m_lastTold.find(event.device);
    if (last != m_lastTold.end() && now - last->second < kQuietFor) {
        return;
    }
    m_lastTold[event.device] = now;
    const double wall = std::chrono::duration<double>(event.at.time_since_epoch()).count();
    platform::DesktopNotice notice;
    notice.title = QStringLiteral("%1：发现活动").arg(QString::fromStdString(event.camera));
    notice.body = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(wall * 1000))
                      .toString(QStringLiteral("HH:mm:ss"));
    notice.body += QStringLiteral("，画面变化 %1%").arg(event.changed, 0, 'f', 1);
    if (event.faces > 0) {
        notice.body += QStringLiteral("，有人脸");
    }
    notice.picture = PictureOf(event.picture);
    const int64_t videoId = event.videoId;
    const double second = static_cast<double>(event.second);
    qCInfo(lcUi).nospace() << "event on camera \"" << event.camera.c_str()
                           << "\": telling the desktop";
    m_notifier.Show(notice, [open = m_open, videoId, second] {
        if (open) {
            open(videoId, second);
        }
    });
    emit noticeShown(event.device);
}
