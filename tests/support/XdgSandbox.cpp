#include "support/XdgSandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

XdgSandbox::XdgSandbox() {
    if (!m_dir.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return;
    }
    for (const char* sub : {"/home", "/config", "/etc-xdg", "/data", "/share", "/runtime"}) {
        std::filesystem::create_directories(Root() + sub);
    }
    ::chmod((Root() + "/runtime").c_str(), 0700);
    m_env.Set("HOME", Root() + "/home");
    m_env.Set("XDG_CONFIG_HOME", ConfigHome());
    m_env.Set("XDG_CONFIG_DIRS", ConfigDir());
    m_env.Set("XDG_DATA_HOME", DataHome());
    m_env.Set("XDG_DATA_DIRS", DataDir());
    m_env.Set("XDG_RUNTIME_DIR", Root() + "/runtime");
    m_env.Set("XDG_CURRENT_DESKTOP", "X-Generic");
    for (const char* name : {"DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX", "DISPLAY",
                             "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"}) {
        m_env.Unset(name);
    }
}

std::string XdgSandbox::Root() const {
    return m_dir.path().toStdString();
}

void WriteTextFile(const std::string& path, const std::string& text, bool executable) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        ASSERT_TRUE(out.good()) << path;
    }
    if (executable) {
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
    }
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit.count());
    while (!FileExists(path)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

std::string ShQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

void WriteArgvRecorder(const std::string& scriptPath, const std::string& recordPath) {
    const std::string tmp = recordPath + ".part";
    WriteTextFile(scriptPath,
                  "#!/bin/sh\n"
                  "printf '%s\\0' \"$0\" \"$@\" > " +
                      ShQuote(tmp) + " && mv " + ShQuote(tmp) + " " + ShQuote(recordPath) + "\n",
                  true);
}

std::vector<std::string> ReadArgvRecord(const std::string& recordPath) {
    const std::string text = ReadTextFile(recordPath);
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nul = text.find('\0', start);
        if (nul == std::string::npos) {
            break;
        }
        fields.push_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    return fields;
}

}  // namespace testsupport
