/*
 * Runs the built program as a child process and lets a test watch, signal and end it. The
 * constructor lays out the program directory with executable, skin library and settings text;
 * Start then prepares the environment and launches the child. The signal queries read the kernel's
 * view of the running child, so they come after Start.
 */
#include "ProgramRun.h"

#include <signal.h>
#include <sys/stat.h>

#include <QFile>
#include <QTest>

#include <fstream>
#include <sstream>

namespace {

constexpr int kStartTimeoutMs = 20000;

void Copy(const std::string& from, const std::string& to) {
    // QFile::copy does not overwrite, so the target must not exist yet.
    QFile::copy(QString::fromStdString(from), QString::fromStdString(to));
    ::chmod(to.c_str(), 0755);
}

}  // namespace

ProgramRun::ProgramRun(const std::string& settings, Skin skin) {
    Copy(WARDEN_BUILD_DIR "/Warden", m_dir.File("Warden"));
    Copy(skin == Skin::kWithEntry ? WARDEN_BUILD_DIR "/tests/fixtures/libskin_with_entry.so"
                                  : WARDEN_BUILD_DIR "/libFacet.so",
         m_dir.File("libFacet.so"));
    WriteFileText(Ini(), settings);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ProgramRun::~ProgramRun() {
    // Waiting after the kill reaps the child before the temporary folders go.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kStartTimeoutMs);
    }
}

bool ProgramRun::Start(const QProcessEnvironment& env, bool ignoreHangup, const QStringList& args) {
    QProcessEnvironment childEnv = env;
    // The program's own corners of the home folder stay inside the test.
    childEnv.insert("XDG_CONFIG_HOME", QString::fromStdString(m_home.File("config")));
    // An empty XDG_RUNTIME_DIR from the caller stands for a session that names none.
    if (env.contains("XDG_RUNTIME_DIR") && env.value("XDG_RUNTIME_DIR").isEmpty()) {
        childEnv.remove("XDG_RUNTIME_DIR");
    } else {
        childEnv.insert("XDG_RUNTIME_DIR", QString::fromStdString(m_home.Path()));
        ::chmod(m_home.Path().c_str(), 0700);
    }
    m_process.setProcessEnvironment(childEnv);
    if (ignoreHangup) {
        // Runs in the child before exec; an ignored signal stays ignored across exec, while a
        // handler would be reset.
        m_process.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    }
    m_process.start(QString::fromStdString(m_dir.File("Warden")), args);
    return m_process.waitForStarted(kStartTimeoutMs);
}

unsigned long long ProgramRun::SignalMask(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(Pid()) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            // The value is hexadecimal after a tab, which stoull skips.
            return std::stoull(line.substr(prefix.size()), nullptr, 16);
        }
    }
    return 0;
}

bool ProgramRun::Ignores(int sig) const {
    // Bit sig - 1 stands for signal sig: SIGTERM is 15, so bit 14, mask 0x4000.
    return (SignalMask("SigIgn") >> (sig - 1)) & 1u;
}

bool ProgramRun::Catches(int sig) const {
    return (SignalMask("SigCgt") >> (sig - 1)) & 1u;
}

bool ProgramRun::WaitUntilWatchingSignals() {
    // An early exit also ends the wait; the state check after it turns that into false.
    return QTest::qWaitFor(
               [&] { return m_process.state() != QProcess::Running || Catches(SIGTERM); },
               kStartTimeoutMs) &&
           m_process.state() == QProcess::Running;
}

void ProgramRun::Signal(int sig) const {
    ::kill(static_cast<pid_t>(Pid()), sig);
}

bool ProgramRun::WaitForExit(int ms) {
    if (m_process.waitForFinished(ms)) {
        return true;
    }
    m_process.kill();
    m_process.waitForFinished(kStartTimeoutMs);
    return false;
}
