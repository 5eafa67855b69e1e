#include "ExternalTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "Spawn.h"
#include "platform/UniqueFd.h"

namespace {

using platform::UniqueFd;

constexpr auto kToolTimeLimit = std::chrono::seconds(60);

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

ToolResult RunTool(const QString& program, const QStringList& args) {
    ToolResult result;
    std::vector<std::string> words{program.toStdString()};
    for (const QString& arg : args) {
        words.push_back(arg.toStdString());
    }
    Pipe out;
    Pipe err;
    const UniqueFd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nothing || !out.Make() || !err.Make()) {
        return result;
    }
    const pid_t pid = SpawnProgram(words, {nothing.get(), out.write.get(), err.write.get()});
    if (pid < 0) {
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
