#include "ExternalTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

extern char** environ;

namespace {

using platform::UniqueFd;

constexpr auto kToolTimeLimit = std::chrono::seconds(60);

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

bool MakePipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.read = UniqueFd(fds[0]);
    pipe.write = UniqueFd(fds[1]);
    return true;
}

// posix_spawn's file actions and attributes, destroyed on every path.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    SpawnSetup() { posix_spawn_file_actions_init(&actions); }
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Reads both pipes until the tool closes them or the time is up; false on time-out.
bool ReadUntilClosed(UniqueFd& out, UniqueFd& err, ToolResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + kToolTimeLimit;
    char buffer[65536];
    while (out || err) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        UniqueFd* ends[2] = {&out, &err};
        std::string* texts[2] = {&result.out, &result.err};
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ends[i]->Close();
            }
        }
    }
    return true;
}

}  // namespace

// posix_spawn rather than QProcess: QProcess starts children in a way that leaves
// ThreadSanitizer's view of this process's locks wrong, which makes every later test report
// races that are not there.
ToolResult RunTool(const QString& program, const QStringList& args) {
    ToolResult result;
    std::vector<std::string> words{program.toStdString()};
    for (const QString& arg : args) {
        words.push_back(arg.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    Pipe out;
    Pipe err;
    if (!MakePipe(out) || !MakePipe(err)) {
        return result;
    }
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &setup.actions, nullptr, argv.data(), environ) != 0) {
        return result;
    }
    out.write.Close();
    err.write.Close();

    const bool closed = ReadUntilClosed(out.read, err.read, result);
    if (!closed) {
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.finished = closed && WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
