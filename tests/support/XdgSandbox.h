#pragma once

#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"

namespace testsupport {

// A temporary home with its own XDG folders, set in the environment for the object's lifetime
// together with a generic desktop, so desktop tools only see what a test puts there.
class XdgSandbox {
  public:
    XdgSandbox();

    bool IsValid() const { return m_dir.isValid(); }
    // The sandbox's root folder, without a trailing '/'.
    std::string Root() const;
    std::string ConfigHome() const { return Root() + "/config"; }
    std::string ConfigDir() const { return Root() + "/etc-xdg"; }
    std::string DataHome() const { return Root() + "/data"; }
    std::string DataDir() const { return Root() + "/share"; }

    ScopedEnv& Env() { return m_env; }

  private:
    QTemporaryDir m_dir;
    ScopedEnv m_env;
};

// Writes a file, creating its folder; fails the test when it cannot.
void WriteTextFile(const std::string& path, const std::string& text, bool executable = false);

// Reads a whole file; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);

bool FileExists(const std::string& path);

// Waits until the file exists, at most `limit`, keeping the event loop running.
bool WaitForFile(const std::string& path,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

// Writes a POSIX sh script at `scriptPath` that records $0 and its arguments, each followed by
// a NUL byte, into `recordPath` (written whole and then renamed into place).
void WriteArgvRecorder(const std::string& scriptPath, const std::string& recordPath);

// The NUL-separated fields of a record written by the recorder.
std::vector<std::string> ReadArgvRecord(const std::string& recordPath);

// Single-quotes a text for a POSIX sh script.
std::string ShQuote(const std::string& text);

}  // namespace testsupport
