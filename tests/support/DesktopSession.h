#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A private X display for tests of the real program as a desktop shows it: Xvfb, and on request
// a window manager that draws frames (openbox) and a system tray (trayer). When a tool is not
// installed the session stays down and says which one, so a test can skip with that message.
class DesktopSession {
  public:
    struct Parts {
        bool windowManager = false;
        bool tray = false;
    };
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 900;

    explicit DesktopSession(Parts parts);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool IsUp() const { return m_problem.empty(); }
    // Why the session is not up.
    const std::string& Problem() const { return m_problem; }
    QString Display() const { return m_display; }

    // An environment that puts Qt programs on this display.
    QProcessEnvironment Environment() const;

    // Runs an X tool on this display; its standard output, or nothing when it failed.
    std::optional<QString> Run(const QString& program, const QStringList& args) const;

    // The managed top-level windows of a process (the window manager's client list).
    std::vector<unsigned long> ClientWindowsOf(qint64 pid) const;
    // The ICCCM state of a managed window: "Normal", "Iconic", or empty when not mapped.
    QString WindowState(unsigned long window) const;
    // The outer rectangle of a managed window: its client area with the frame the window
    // manager drew around it; nothing before the frame is known.
    std::optional<QRect> FrameOf(unsigned long window) const;
    // Whether the window manager keeps the window above others.
    bool IsKeptAbove(unsigned long window) const;

  private:
    bool StartXvfb();
    bool StartAndWait(const QString& program, const QStringList& args, const char* what,
                      const std::function<bool()>& ready);

    std::string m_problem;
    QString m_display;
    std::vector<std::unique_ptr<QProcess>> m_processes;  // stopped in reverse order
};
