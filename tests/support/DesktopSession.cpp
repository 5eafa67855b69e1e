#include "DesktopSession.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <functional>

#include "platform/UniqueFd.h"

namespace {

constexpr int kStartTimeoutMs = 20000;

bool Installed(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty();
}

std::vector<unsigned long> WindowIds(const QString& text) {
    std::vector<unsigned long> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(text); it.hasNext();) {
        ids.push_back(it.next().captured(0).toULong(nullptr, 16));
    }
    return ids;
}

QString Hex(unsigned long window) {
    return QStringLiteral("0x") + QString::number(window, 16);
}

}  // namespace

DesktopSession::DesktopSession(Parts parts) {
    for (const char* tool : {"Xvfb", "xprop", "xwininfo"}) {
        if (!Installed(tool)) {
            m_problem = std::string(tool) + " is not installed (scripts/setup.sh installs it)";
            return;
        }
    }
    if (parts.windowManager && !Installed("openbox")) {
        m_problem = "openbox is not installed (scripts/setup.sh installs it)";
        return;
    }
    if (parts.tray && !Installed("trayer")) {
        m_problem = "trayer is not installed (scripts/setup.sh installs it)";
        return;
    }
    if (!StartXvfb()) {
        return;
    }
    if (parts.windowManager && !StartAndWait("openbox", {}, "openbox", [this] {
            const auto root = Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return root && root->contains("window id");
        })) {
        return;
    }
    if (parts.tray) {
        const QString probe = QStringLiteral(WARDEN_BUILD_DIR "/tests/fixtures/tray_probe");
        StartAndWait("trayer",
                     {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                      "100", "--height", "24"},
                     "trayer", [this, probe] {
                         QProcess p;
                         p.setProcessEnvironment(Environment());
                         p.start(probe, {});
                         return p.waitForFinished(kStartTimeoutMs) &&
                                p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
                     });
    }
}

DesktopSession::~DesktopSession() {
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(5000)) {
            (*it)->kill();
            (*it)->waitForFinished(5000);
        }
    }
}

bool DesktopSession::StartXvfb() {
    // Xvfb picks a free display itself and writes its number once it accepts clients.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_problem = "no pipe for Xvfb";
        return false;
    }
    platform::UniqueFd readEnd(fds[0]);
    platform::UniqueFd writeEnd(fds[1]);
    ::fcntl(writeEnd.get(), F_SETFD, 0);  // Xvfb inherits the write end
    auto xvfb = std::make_unique<QProcess>();
    xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xvfb->start("Xvfb", {"-displayfd", QString::number(writeEnd.get()), "-screen", "0",
                         QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight), "-nolisten", "tcp"});
    const bool started = xvfb->waitForStarted(kStartTimeoutMs);
    writeEnd.Close();
    m_processes.push_back(std::move(xvfb));
    if (!started) {
        m_problem = "Xvfb did not start";
        return false;
    }
    std::string number;
    for (;;) {
        pollfd p{readEnd.get(), POLLIN, 0};
        if (::poll(&p, 1, kStartTimeoutMs) <= 0) {
            break;
        }
        char c = 0;
        if (::read(readEnd.get(), &c, 1) != 1 || c == '\n') {
            break;
        }
        number.push_back(c);
    }
    if (number.empty()) {
        m_problem = "Xvfb did not report its display";
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromStdString(number);
    return true;
}

bool DesktopSession::StartAndWait(const QString& program, const QStringList& args, const char* what,
                                  const std::function<bool()>& ready) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(Environment());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, args);
    const bool started = process->waitForStarted(kStartTimeoutMs);
    m_processes.push_back(std::move(process));
    if (!started || !QTest::qWaitFor(ready, kStartTimeoutMs)) {
        m_problem = std::string(what) + " did not come up on the test display";
        return false;
    }
    return true;
}

QProcessEnvironment DesktopSession::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    // A tray on the session bus would take the place of the X tray under test.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

std::optional<QString> DesktopSession::Run(const QString& program, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, args);
    if (!p.waitForFinished(kStartTimeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::vector<unsigned long> DesktopSession::ClientWindowsOf(qint64 pid) const {
    std::vector<unsigned long> windows;
    const auto list = Run("xprop", {"-root", "_NET_CLIENT_LIST"});
    if (!list) {
        return windows;
    }
    for (const unsigned long window : WindowIds(*list)) {
        const auto owner = Run("xprop", {"-id", Hex(window), "_NET_WM_PID"});
        if (owner && owner->trimmed().endsWith(QStringLiteral("= ") + QString::number(pid))) {
            windows.push_back(window);
        }
    }
    return windows;
}

QString DesktopSession::WindowState(unsigned long window) const {
    const auto state = Run("xprop", {"-id", Hex(window), "WM_STATE"});
    static const QRegularExpression pattern(QStringLiteral("window state: (\\w+)"));
    const auto match = state ? pattern.match(*state) : QRegularExpressionMatch();
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<QRect> DesktopSession::FrameOf(unsigned long window) const {
    const auto extents = Run("xprop", {"-id", Hex(window), "_NET_FRAME_EXTENTS"});
    const auto info = Run("xwininfo", {"-id", Hex(window)});
    if (!extents || !info) {
        return std::nullopt;
    }
    static const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    const auto e = numbers.match(*extents);
    if (!e.hasMatch()) {
        return std::nullopt;
    }
    auto field = [&](const char* name) {
        const QRegularExpression re(QString::fromUtf8(name) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(*info).captured(1).toInt();
    };
    const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"),
                       field("Width"), field("Height"));
    // left, right, top, bottom
    return client.adjusted(-e.captured(1).toInt(), -e.captured(3).toInt(), e.captured(2).toInt(),
                           e.captured(4).toInt());
}

bool DesktopSession::IsKeptAbove(unsigned long window) const {
    const auto state = Run("xprop", {"-id", Hex(window), "_NET_WM_STATE"});
    return state && state->contains("_NET_WM_STATE_ABOVE");
}
