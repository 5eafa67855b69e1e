#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <string>

#include "support/TempDir.h"

// The built program run as a child process from a temporary program directory of its own (its
// settings file lies there), by default with a skin library that has the skinning entry, so no
// message box stands in the way.
class ProgramRun {
  public:
    enum class Skin { kWithEntry, kAsBuilt };
    // settings: the text of Warden.ini before the start. kAsBuilt gives it the program's own
    // skin library, which has no entry: the skin message is shown at start-up.
    explicit ProgramRun(const std::string& settings, Skin skin = Skin::kWithEntry);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts the program; ignoreHangup starts it as nohup does, with SIGHUP ignored. The program
    // gets a runtime folder of its own unless env sets XDG_RUNTIME_DIR to nothing.
    bool Start(const QProcessEnvironment& env, bool ignoreHangup = false,
               const QStringList& args = {});
    qint64 Pid() const { return m_process.processId(); }
    // Waits until the program watches for termination signals, i.e. it is up to its window.
    bool WaitUntilWatchingSignals();
    // The signals the process ignores and those it catches, from /proc.
    bool Ignores(int sig) const;
    bool Catches(int sig) const;
    void Signal(int sig) const;
    // Waits for the end; false when it did not end in time (it is then killed).
    bool WaitForExit(int ms);
    int ExitCode() const { return m_process.exitCode(); }
    bool ExitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    QString Output() { return QString::fromUtf8(m_process.readAll()); }

    std::string Ini() const { return m_dir.File("Warden.ini"); }
    // The program directory, where video.db is kept.
    std::string Folder() const { return m_dir.Path(); }

  private:
    unsigned long long SignalMask(const char* field) const;

    TempDir m_dir;
    TempDir m_home;
    QProcess m_process;
};
