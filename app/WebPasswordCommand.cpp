/*
 * Sets the web page's password from the command line. The settings are loaded first to find the
 * ini file, then the password is read with the echo off and asked for twice on a terminal, or
 * taken as one line from a pipe or file. It is stored, wiped from its string and the outcome
 * reported. Prompts and errors go to err and success to out; the status is 0 only once the
 * password is stored.
 */
#include "app/WebPasswordCommand.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "app/AppLog.h"
#include "shell/FileLocations.h"
#include "shell/Settings.h"
#include "web/WebSettings.h"

namespace {

constexpr size_t kMaxPassword = 4096;

// Keeps a terminal from showing what is typed, and from turning Ctrl-C into a signal (it reads
// as a character and cancels), until it goes.
class HiddenInput {
  public:
    explicit HiddenInput(int fd) : m_fd(fd) {
        if (::tcgetattr(fd, &m_saved) != 0) {
            return;
        }
        termios quiet = m_saved;
        // With ISIG off, Ctrl-C arrives as the byte 0x03 that ReadLine looks for. ICANON keeps
        // line editing, so backspace still works, and that byte is seen only when the line is
        // delivered.
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ISIG));
        quiet.c_lflag |= ICANON;
        // TCSAFLUSH also drops input typed before the prompt. If either call fails, m_active stays
        // false and the destructor leaves the terminal alone.
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~HiddenInput() {
        if (m_active) {
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        }
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

  private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

// explicit_bzero is used because a plain memset before clear() could be optimised away, and
// clear() itself only resets the length.
void Wipe(std::string& text) {
    ::explicit_bzero(text.data(), text.size());
    text.clear();
}

// One line without its end; none at the end of input, on Ctrl-C or when it is too long.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    char c = 0;
    for (;;) {
        // Reading single bytes takes nothing beyond the newline, so the next call starts at the
        // next line.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Text without a final newline still counts as a line, so piped input need not end in
            // one.
            if (line.empty()) {
                return std::nullopt;
            }
            break;
        }
        if (c == '\n') {
            break;
        }
        // The length is checked before appending: 4096 bytes are accepted, and one more before the
        // newline rejects the whole line.
        if (c == '\x03' || line.size() >= kMaxPassword) {
            Wipe(line);
            return std::nullopt;
        }
        line += c;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace

int RunWebPasswordCommand(int input, std::FILE* out, std::FILE* err) {
    g_settings.m_locations = DecideFileLocations(g_settings.m_strAppDir);
    MakeLocationFolders(g_settings.m_locations);
    g_settings.Load();
    const std::string& ini = g_settings.m_strIniPath;

    std::optional<std::string> password;
    if (::isatty(input)) {
        // Lives until the end of this branch, so the echo is off for both prompts and back on
        // before anything is stored.
        const HiddenInput hidden(input);
        std::fputs("新的远程查看密码：", err);
        std::fflush(err);
        password = ReadLine(input);
        // The Enter key was not echoed either, so the line is ended here.
        std::fputs("\n", err);
        if (password && !password->empty()) {
            std::fputs("再输入一次：", err);
            std::fflush(err);
            std::optional<std::string> again = ReadLine(input);
            std::fputs("\n", err);
            const bool same = again && *again == *password;
            if (again) {
                Wipe(*again);
            }
            if (!same) {
                Wipe(*password);
                std::fputs("两次输入的密码不一致，密码没有更改。\n", err);
                return 1;
            }
        }
    } else {
        password = ReadLine(input);
    }
    // Covers a cancelled, overlong or empty first entry; a cancelled second one was already
    // reported as a mismatch.
    if (!password || password->empty()) {
        std::fputs("密码不能为空，密码没有更改。\n", err);
        return 1;
    }
    const bool stored = web::StorePassword(ini, *password);
    Wipe(*password);
    if (!stored) {
        std::fprintf(err, "无法保存密码：设置文件 %s 无法写入。\n", ini.c_str());
        return 1;
    }
    qCInfo(lcApp) << "the web page's password was set from the command line in" << ini.c_str();
    std::fprintf(out, "远程查看的密码已保存（只保存其散列值）：%s\n", ini.c_str());
    if (!web::WebSettings::Load(ini).enabled) {
        std::fputs("远程查看尚未启用：请在“选项设置”中启用，或在 [web] 中写 enabled=1。\n", out);
    }
    return 0;
}
