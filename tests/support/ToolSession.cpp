#include "ToolSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Spawn.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ToolSession::ToolSession(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    Pipe input;
    Pipe output;
    if (!input.Make() || !output.Make()) {
        return;
    }
    m_pid = SpawnProgram(words, {input.read.get(), output.write.get(), -1});
    m_input = std::move(input.write);
    m_output = std::move(output.read);
    // A program gone early must not kill the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
}

ToolSession::~ToolSession() {
    m_input.Close();
    if (m_pid > 0 && !m_ending) {
        if (!WaitFinished(std::chrono::milliseconds(0))) {
            Kill();
            WaitFinished(std::chrono::seconds(30));
        }
    }
}

bool ToolSession::Write(const std::string& text) {
    std::size_t done = 0;
    while (m_input && done < text.size()) {
        const ssize_t put = ::write(m_input.get(), text.data() + done, text.size() - done);
        if (put < 0 && errno != EINTR) {
            return false;
        }
        done += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    return m_input && done == text.size();
}

std::optional<std::string> ToolSession::ReadLine(std::chrono::milliseconds timeLimit) {
    const auto deadline = Clock::now() + timeLimit;
    for (;;) {
        const auto end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!m_output || left.count() < 0) {
            return std::nullopt;
        }
        pollfd fd{m_output.get(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(m_output.get(), buffer, sizeof buffer);
        if (got > 0) {
            m_pending.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            m_output.Close();
        }
    }
}

bool ToolSession::WaitForLineWith(const std::string& text, std::chrono::milliseconds timeLimit) {
    const auto deadline = Clock::now() + timeLimit;
    while (Clock::now() < deadline) {
        const auto line = ReadLine(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!line) {
            return false;
        }
        if (line->find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void ToolSession::Kill() {
    if (m_pid > 0 && !m_ending) {
        ::kill(m_pid, SIGKILL);
    }
}

std::optional<ToolSession::Ending> ToolSession::WaitFinished(std::chrono::milliseconds timeLimit) {
    if (m_pid <= 0 || m_ending) {
        return m_ending;
    }
    const auto deadline = Clock::now() + timeLimit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            Ending ending;
            ending.exited = WIFEXITED(status);
            ending.code = ending.exited ? WEXITSTATUS(status) : WTERMSIG(status);
            m_ending = ending;
            return m_ending;
        }
        if (done < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
