#include "ToolSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // This process ignores SIGPIPE (see below); the program gets the default back.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

bool MakePipe(platform::UniqueFd& readEnd, platform::UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd = platform::UniqueFd(fds[0]);
    writeEnd = platform::UniqueFd(fds[1]);
    return true;
}

}  // namespace

ToolSession::ToolSession(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    platform::UniqueFd childInput;
    platform::UniqueFd childOutput;
    if (!MakePipe(childInput, m_input) || !MakePipe(m_output, childOutput)) {
        return;
    }
    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, childInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, childOutput.get(), STDOUT_FILENO);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ) ==
        0) {
        m_pid = pid;
    }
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
