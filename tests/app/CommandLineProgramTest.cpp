#include <gtest/gtest.h>

#include <string>

#include "support/ExternalTool.h"

namespace {

// The built program with the words given, without any display or desktop session.
ToolResult RunWithoutDisplay(const QStringList& words) {
    QStringList args{"-u",
                     "DISPLAY",
                     "-u",
                     "WAYLAND_DISPLAY",
                     "-u",
                     "QT_QPA_PLATFORM",
                     "-u",
                     "DBUS_SESSION_BUS_ADDRESS",
                     WARDEN_BUILD_DIR "/Warden"};
    return RunTool("env", args + words);
}

TEST(ProgramCommandLine, AnswersWithoutADisplay) {
    struct Case {
        const char* name;
        QStringList words;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "Usage: Warden [--auto | /auto] [task]", ""},
        {"short help", {"-h"}, 0, "-h, --help", ""},
        {"version", {"--version"}, 0, "Warden " WARDEN_VERSION "\n", ""},
        {"unknown option", {"--bogus"}, 2, "", "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolResult r = RunWithoutDisplay(c.words);
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.exitCode == 2) {
            // The usage follows the complaint, where a script's reader sees it.
            EXPECT_NE(r.err.find("Usage: Warden"), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
}

}  // namespace
