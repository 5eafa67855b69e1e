#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "monitor/LiveEvents.h"
#include "platform/DesktopNotifier.h"

class QSystemTrayIcon;

// Tells the desktop when an event begins on a camera whose notifications are on ([notify]
// camera<n>): a notice naming the camera and the time, with the busiest picture of the event's
// first second, at most one per camera a minute. Clicking it opens the recordings window at that
// moment. Without a notification service the tray icon's message says it instead. The cameras'
// threads hand their events over through a short queue the window's thread empties.
class EventNotices : public QObject {
    Q_OBJECT

  public:
    // `open` shows a recording `second` seconds in.
    using Open = std::function<void(int64_t videoId, double second)>;

    EventNotices(Open open, QDBusConnection bus = QDBusConnection::sessionBus(),
                 QObject* parent = nullptr);
    ~EventNotices() override;

    // What the cameras of a monitoring run tell their events to.
    std::shared_ptr<LiveEvents> Events() const { return m_events; }
    // Takes the threshold and the cameras watched from the settings again; done at every change
    // of them as well.
    void Refresh();
    void SetTray(QSystemTrayIcon* tray);
    // Takes the events the cameras told since the last time; done by a timer as well.
    void TakeEvents();
    // Shows one event now, within the limits.
    void Tell(const LiveEvent& event);

    platform::DesktopNotifier& Notifier() { return m_notifier; }

  signals:
    void noticeShown(int device);

  private:
    struct Inbox {
        std::mutex mutex;
        std::deque<LiveEvent> events;  // guarded by mutex; bounded
    };

    Open m_open;
    platform::DesktopNotifier m_notifier;
    std::shared_ptr<Inbox> m_inbox;
    std::shared_ptr<LiveEvents> m_events;
    QTimer m_timer;
    QSystemTrayIcon* m_tray = nullptr;
    std::function<void()> m_trayClicked;  // what the tray's last message opens
    int m_settingsListener = 0;
    std::map<int, std::chrono::steady_clock::time_point> m_lastTold;  // by device
};
