#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/XdgDirs.h"
#include "support/XdgSandbox.h"

using testsupport::XdgSandbox;

// The user's videos folder as xdg-user-dir finds it: user-dirs.dirs first, then the variable.
TEST(XdgUserDir, ReadsUserDirsLikeXdgUserDir) {
    struct Case {
        const char* name;
        const char* file;                     // user-dirs.dirs, or null for none
        const char* env;                      // XDG_VIDEOS_DIR, or null
        std::optional<std::string> expected;  // relative to the sandbox home when it starts so
    };
    const Case cases[] = {
        {"home-relative", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", nullptr, "~/Filme"},
        {"absolute, trailing slash", "XDG_VIDEOS_DIR=\"/srv/影片/\"\n", nullptr, "/srv/影片"},
        {"comments, blanks and other kinds",
         "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
         "  XDG_VIDEOS_DIR=\"$HOME/My Videos\"  \r\n",
         nullptr, "~/My Videos"},
        {"escaped quote", "XDG_VIDEOS_DIR=\"$HOME/a\\\"b\"\n", nullptr, "~/a\"b"},
        {"last assignment wins", "XDG_VIDEOS_DIR=\"$HOME/one\"\nXDG_VIDEOS_DIR=\"$HOME/two\"\n",
         nullptr, "~/two"},
        {"the home folder means none", "XDG_VIDEOS_DIR=\"$HOME/\"\n", nullptr, std::nullopt},
        {"relative value is ignored", "XDG_VIDEOS_DIR=\"Videos\"\n", nullptr, std::nullopt},
        {"unquoted value is ignored", "XDG_VIDEOS_DIR=$HOME/Videos\n", nullptr, std::nullopt},
        {"file wins over the variable", "XDG_VIDEOS_DIR=\"$HOME/file\"\n", "/env/videos", "~/file"},
        {"variable without a file", nullptr, "/env/videos", "/env/videos"},
        {"variable when the file lacks the kind", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/env/videos",
         "/env/videos"},
        {"relative variable is ignored", nullptr, "videos", std::nullopt},
        {"nothing set", nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XdgSandbox sandbox;
        const std::string home = sandbox.Root() + "/home";
        if (c.file) {
            testsupport::WriteTextFile(sandbox.ConfigHome() + "/user-dirs.dirs", c.file);
        }
        if (c.env) {
            sandbox.Env().Set("XDG_VIDEOS_DIR", c.env);
        } else {
            sandbox.Env().Unset("XDG_VIDEOS_DIR");
        }
        std::optional<std::string> expected = c.expected;
        if (expected && expected->rfind("~/", 0) == 0) {
            expected = home + expected->substr(1);
        }
        EXPECT_EQ(platform::XdgUserDir("VIDEOS"), expected);
    }
}
