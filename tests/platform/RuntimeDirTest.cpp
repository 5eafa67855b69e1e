#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/RuntimeDir.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

std::string RuntimeEnv() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    return value ? value : "";
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

TEST(RuntimeDirTest, APrivateFolderStandsInOnlyWhenTheSessionNamesNone) {
    TempDir tmp;
    testsupport::ScopedEnv env;
    env.Set("TMPDIR", tmp.Path());  // with a trailing '/', which the folder's name drops

    // The session names one: it stays, whatever it is.
    env.Set("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(platform::UseFallbackRuntimeDir(), "");
    EXPECT_EQ(RuntimeEnv(), "/run/user/4242");

    // None: a folder of the user's own, closed to others, made and named.
    env.Unset("XDG_RUNTIME_DIR");
    const std::string made = platform::UseFallbackRuntimeDir();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.rfind(tmp.Path() + "runtime-", 0), 0u) << made;
    EXPECT_EQ(RuntimeEnv(), made);
    EXPECT_EQ(ModeOf(made), 0700u);

    // Again, as at the next start: the same folder.
    env.Unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::UseFallbackRuntimeDir(), made);

    // A folder others may enter is not taken up: the toolkit's own warning about it stands.
    ASSERT_EQ(::chmod(made.c_str(), 0755), 0);
    env.Unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::UseFallbackRuntimeDir(), "");
    EXPECT_EQ(RuntimeEnv(), "");
    EXPECT_EQ(ModeOf(made), 0755u);

    // Nor a link in its place.
    ASSERT_EQ(::rmdir(made.c_str()), 0);
    ASSERT_EQ(::symlink(tmp.Path().c_str(), made.c_str()), 0);
    EXPECT_EQ(platform::UseFallbackRuntimeDir(), "");
    EXPECT_EQ(RuntimeEnv(), "");
}
