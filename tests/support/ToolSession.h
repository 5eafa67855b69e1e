#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

// An outside program kept running while a test talks to it through its standard input and
// output (its errors go to the test's own). Started with posix_spawn, like RunTool. The
// program is killed and reaped when the session goes.
class ToolSession {
  public:
    ToolSession(const std::string& program, const std::vector<std::string>& args);
    ~ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    bool Started() const { return m_pid > 0; }
    bool Write(const std::string& text);
    void CloseInput() { m_input.Close(); }
    // The next whole line of output, without its end; none on time-out or end of output.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeLimit);
    // Reads output until a line holds the text; false on time-out or end of output.
    bool WaitForLineWith(const std::string& text, std::chrono::milliseconds timeLimit);
    void Kill();

    struct Ending {
        bool exited = false;  // by exit(), not by a signal
        int code = -1;        // exit code, or the signal's number
    };
    // How the program ended; none if it still runs after the time limit.
    std::optional<Ending> WaitFinished(std::chrono::milliseconds timeLimit);

  private:
    pid_t m_pid = -1;
    std::optional<Ending> m_ending;
    platform::UniqueFd m_input;
    platform::UniqueFd m_output;
    std::string m_pending;
};
