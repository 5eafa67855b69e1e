/*
 * Sends desktop notices over the session bus and runs a callback when one is clicked. Show sends
 * an asynchronous Notify call and returns at once; the reply carries the id under which the
 * callback is kept in m_clicked. ActionInvoked signals look the callback up by that id, and
 * NotificationClosed signals drop it. When the bus is not connected or the call fails, the notice
 * goes to the fallback, which gets the callback as well. Pictures travel as a custom D-Bus
 * structure that must be registered before it is sent.
 */
#include "platform/DesktopNotifier.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The service's own time a notice stays up.
constexpr int kServiceDefaultTimeout = -1;
// The largest picture sent over the bus; services scale it down anyway.
constexpr int kPictureWidth = 320;
// Notices kept for a click at most; older ones are forgotten first.
constexpr size_t kMaxOpen = 64;

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, bytes.
struct ImageData {
    QImage image;  // RGB888
};

}  // namespace

Q_DECLARE_METATYPE(ImageData)

namespace {

QDBusArgument& operator<<(QDBusArgument& out, const ImageData& data) {
    const QImage& image = data.image;
    out.beginStructure();
    // The stride goes out separately because QImage pads each row to a multiple of four bytes: at
    // width 319 a row has 957 bytes of pixels but a stride of 960.
    out << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << false << 8
        << 3
        << QByteArray(reinterpret_cast<const char*>(image.constBits()),
                      static_cast<qsizetype>(image.sizeInBytes()));
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ImageData& data) {
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray bytes;
    in.beginStructure();
    in >> width >> height >> stride >> alpha >> bits >> channels >> bytes;
    in.endStructure();
    // The size product is computed in qsizetype so it cannot overflow an int. With other values,
    // data.image stays as it was.
    if (width > 0 && height > 0 && channels == 3 && bits == 8 &&
        bytes.size() >= static_cast<qsizetype>(stride) * height) {
        // A QImage built over a buffer only borrows it, so the copy is needed to outlive the local
        // byte array.
        data.image = QImage(reinterpret_cast<const uchar*>(bytes.constData()), width, height,
                            stride, QImage::Format_RGB888)
                         .copy();
    }
    return in;
}

}  // namespace

namespace platform {

QDBusConnection SessionBusIfAny() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    const bool socket = runtime != nullptr && *runtime != '\0' &&
                        ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
                        S_ISSOCK(st.st_mode);
    if ((address != nullptr && *address != '\0') || socket) {
        return QDBusConnection::sessionBus();
    }
    // Naming a connection that was never opened yields a disconnected object, which makes Show
    // take the fallback.
    return QDBusConnection(QStringLiteral("warden-no-session-bus"));
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    // Without this registration the ImageData inside the hints could not be marshalled.
    qDBusRegisterMetaType<ImageData>();
    if (m_bus.isConnected()) {
        // An empty service name accepts the signal from any sender; the slots act only on ids
        // found in m_clicked.
        m_bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(OnActionInvoked(uint, QString)));
        m_bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(OnClosed(uint, uint)));
    }
}

void DesktopNotifier::Show(const DesktopNotice& notice, std::function<void()> clicked) {
    if (!m_bus.isConnected()) {
        UseFallback(notice, std::move(clicked));
        return;
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.warden.Warden"));
    if (!notice.picture.isNull()) {
        // Only wider pictures are scaled, keeping their proportions: 640x360 becomes 320x180.
        QImage picture = notice.picture.width() > kPictureWidth
                             ? notice.picture.scaledToWidth(kPictureWidth, Qt::SmoothTransformation)
                             : notice.picture;
        hints.insert(
            QStringLiteral("image-data"),
            QVariant::fromValue(ImageData{picture.convertToFormat(QImage::Format_RGB888)}));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The argument types form the call's signature, hence the explicit uint. Zero asks for a new
    // notice instead of replacing one, and the action list pairs a key with its label.
    call << m_appName << uint(0) << QStringLiteral("camera-web") << notice.title << notice.body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开录像")} << hints
         << kServiceDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The notice is captured by value because the reply arrives after Show has returned. Passing
    // this as context drops the handler if the notifier is destroyed first.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, notice, clicked = std::move(clicked)]() mutable {
                watcher->deleteLater();
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isError()) {
                    UseFallback(notice, std::move(clicked));
                    return;
                }
                if (m_clicked.size() >= kMaxOpen) {
                    // The map is sorted by id, so the first entry is the lowest one, the oldest
                    // while the service counts upwards.
                    m_clicked.erase(m_clicked.begin());
                }
                m_clicked[reply.value()] = std::move(clicked);
                emit shown(true);
            });
}

void DesktopNotifier::UseFallback(const DesktopNotice& notice, std::function<void()> clicked) {
    // With no fallback set, or when it returns false, shown is not emitted.
    if (m_fallback && m_fallback(notice, std::move(clicked))) {
        emit shown(false);
    }
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& action) {
    const auto it = m_clicked.find(id);
    if (it == m_clicked.end() || action != QStringLiteral("default")) {
        return;
    }
    // Calls a copy, because the callback may lead to OnClosed erasing this entry while it still
    // runs.
    const std::function<void()> clicked = it->second;
    if (clicked) {
        clicked();
    }
}

void DesktopNotifier::OnClosed(uint id, uint) {
    m_clicked.erase(id);
}

}  // namespace platform
