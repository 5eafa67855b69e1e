#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <map>

namespace platform {

// The desktop session's bus where the session has one (its address in the environment, or the
// bus socket in the runtime folder); otherwise a connection that is not connected, so nothing
// starts a bus of its own.
QDBusConnection SessionBusIfAny();

// A message for the desktop's notification area.
struct DesktopNotice {
    QString title;
    QString body;
    QImage picture;  // shown with it where the service shows pictures; may be empty
};

// Pops notices up through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), each with a default action that calls back when the notice is clicked.
// Where no service answers, the fallback shows it instead (the tray icon's message). Never
// waits for the bus: calls go out and their answers come back on the event loop. Lives on the
// thread of the window.
class DesktopNotifier : public QObject {
    Q_OBJECT

  public:
    // Shows a notice another way; true when it was shown.
    using Fallback =
        std::function<bool(const DesktopNotice& notice, std::function<void()> clicked)>;

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);

    void SetFallback(Fallback fallback) { m_fallback = std::move(fallback); }
    void SetApplicationName(const QString& name) { m_appName = name; }
    void Show(const DesktopNotice& notice, std::function<void()> clicked);

    // Notices the service took and that are still open.
    size_t Open() const { return m_clicked.size(); }

  signals:
    // A notice went out: through the service (true) or the fallback (false).
    void shown(bool throughService);

  private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

  private:
    void UseFallback(const DesktopNotice& notice, std::function<void()> clicked);

    QDBusConnection m_bus;
    Fallback m_fallback;
    QString m_appName = QStringLiteral("Warden");
    std::map<uint, std::function<void()>> m_clicked;  // by the service's id
};

}  // namespace platform
