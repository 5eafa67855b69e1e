#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"
#include "shell/RegistryHelpers.h"
#include "support/XdgSandbox.h"

namespace {

constexpr const char* kXvidKey = "Software\\GNU\\XviD";
constexpr const char* kStatus = "display_status";

class RegistryTest : public ::testing::Test {
  protected:
    testsupport::XdgSandbox sandbox;
};

TEST_F(RegistryTest, CurrentUserLivesInTheUsersConfigFolder) {
    EXPECT_EQ(RegistryFilePath(HKEY_CURRENT_USER).rfind(sandbox.ConfigHome() + "/", 0), 0u)
        << RegistryFilePath(HKEY_CURRENT_USER);
    EXPECT_NE(RegistryFilePath(HKEY_CURRENT_USER), RegistryFilePath(HKEY_CLASSES_ROOT));
}

TEST_F(RegistryTest, WrittenDwordReadsBack) {
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, kXvidKey, kStatus, 0xDEADBEEFu, 1), kRegSuccess);
    uint32_t value = 7;
    ASSERT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegSuccess);
    EXPECT_EQ(value, 0xDEADBEEFu);

    // Overwriting keeps one value, and names compare without regard to letter case.
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, "software\\gnu\\xvid", "DISPLAY_STATUS", 0, 0),
              kRegSuccess);
    ASSERT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegSuccess);
    EXPECT_EQ(value, 0u);
}

TEST_F(RegistryTest, MissingKeyOrValueIsNotFoundAndLeavesThePlace) {
    uint32_t value = 1;
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegNotFound);
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, kXvidKey, "other", 5, 1), kRegSuccess);
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegNotFound);
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, "Software\\GNU\\Other", kStatus, value),
              kRegNotFound);
    EXPECT_EQ(value, 1u);
}

TEST_F(RegistryTest, WithoutCreateFlagAMissingKeyStaysMissing) {
    EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, kXvidKey, kStatus, 0, 0), kRegNotFound);
    uint32_t value = 1;
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegNotFound);
    EXPECT_FALSE(testsupport::FileExists(RegistryFilePath(HKEY_CURRENT_USER)));

    // A key above a created one exists and can take values without the flag.
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, kXvidKey, kStatus, 3, 1), kRegSuccess);
    EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\GNU", "parent", 4, 0), kRegSuccess);
    EXPECT_EQ(RegWriteDword(HKEY_CURRENT_USER, "Software\\GN", "prefix", 4, 0), kRegNotFound);
}

TEST_F(RegistryTest, DefaultStringOfAKey) {
    std::string out = "unchanged";
    EXPECT_EQ(RegReadDefaultString(HKEY_CLASSES_ROOT, ".htm", out), kRegNotFound);
    EXPECT_EQ(out, "unchanged");

    ASSERT_EQ(RegWriteDword(HKEY_CLASSES_ROOT, ".htm", "dword", 1, 1), kRegSuccess);
    EXPECT_EQ(RegReadDefaultString(HKEY_CLASSES_ROOT, ".htm", out), kRegSuccess);
    EXPECT_EQ(out, "") << "a key without a default value";

    const std::string text = "htmlfile \"引号\" \\ $x\nline";
    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ".htm", "", text, 1), kRegSuccess);
    EXPECT_EQ(RegReadDefaultString(HKEY_CLASSES_ROOT, ".htm", out), kRegSuccess);
    EXPECT_EQ(out, text);

    ASSERT_EQ(RegWriteString(HKEY_CLASSES_ROOT, ".htm", "", std::string(260, 'x'), 1), kRegSuccess);
    EXPECT_EQ(RegReadDefaultString(HKEY_CLASSES_ROOT, ".htm", out), kRegSuccess);
    EXPECT_EQ(out, "") << "longer than the read buffer";
}

TEST_F(RegistryTest, StringValueIsNoDword) {
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, kXvidKey, kStatus, "1", 1), kRegSuccess);
    uint32_t value = 9;
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegInvalidData);
    EXPECT_EQ(value, 9u);
}

TEST_F(RegistryTest, RootsAreKeptApart) {
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, kXvidKey, kStatus, 1, 1), kRegSuccess);
    uint32_t value = 0;
    EXPECT_EQ(RegReadDword(HKEY_CLASSES_ROOT, kXvidKey, kStatus, value), kRegNotFound);
    EXPECT_EQ(RegReadDword(HKEY_LOCAL_MACHINE, kXvidKey, kStatus, value), kRegNotFound);
}

TEST_F(RegistryTest, CorruptFileReadsAsNotFoundAndIsRewrittenCleanly) {
    const std::string path = RegistryFilePath(HKEY_CURRENT_USER);
    for (const std::string& garbage :
         {std::string("not a store\n"), std::string("registry-store 1\nkey \"open"),
          std::string("registry-store 1\ndword \"orphan\" 1\n"),
          std::string("registry-store 1\nkey \"Software\\\\GNU\\\\XviD\"\ndword "
                      "\"display_status\" 99999999999\n"),
          std::string("\0\xff\xfe", 3)}) {
        testsupport::WriteTextFile(path, garbage);
        uint32_t value = 1;
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegNotFound)
            << garbage;
        ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, kXvidKey, kStatus, 0, 1), kRegSuccess);
        ASSERT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegSuccess);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(testsupport::ReadTextFile(path).find(garbage), std::string::npos);
    }
}

TEST_F(RegistryTest, NamesWithAnyBytesSurviveTheFile) {
    const std::string key = "Software\\\"quoted\" key\\\n\t\x01;$`中文";
    const std::string name = std::string("na\0me", 5) + "\\\"\r";
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, key, name, 123, 1), kRegSuccess);
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, kXvidKey, kStatus, 456, 1), kRegSuccess);
    uint32_t value = 0;
    ASSERT_EQ(RegReadDword(HKEY_CURRENT_USER, key, name, value), kRegSuccess);
    EXPECT_EQ(value, 123u);
    ASSERT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, kStatus, value), kRegSuccess);
    EXPECT_EQ(value, 456u);
}

TEST_F(RegistryTest, WritesReplaceTheFileAndLoseNothingUnderConcurrency) {
    ASSERT_EQ(RegWriteDword(HKEY_CURRENT_USER, kXvidKey, kStatus, 1, 1), kRegSuccess);
    // A reader that opened the old file keeps seeing it whole.
    const std::string path = RegistryFilePath(HKEY_CURRENT_USER);
    const std::string oldText = testsupport::ReadTextFile(path);
    platform::UniqueFd reader(::open(path.c_str(), O_RDONLY));
    ASSERT_TRUE(reader);

    constexpr int kThreads = 4;
    constexpr int kWrites = 20;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kWrites; ++i) {
                RegWriteDword(HKEY_CURRENT_USER, kXvidKey, "v" + std::to_string(t * kWrites + i),
                              static_cast<uint32_t>(i), 1);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    for (int n = 0; n < kThreads * kWrites; ++n) {
        uint32_t value = 0;
        EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, kXvidKey, "v" + std::to_string(n), value),
                  kRegSuccess)
            << n;
    }
    std::string seen(oldText.size() + 1, '\0');
    const ssize_t n = ::pread(reader.get(), seen.data(), seen.size(), 0);
    ASSERT_GE(n, 0);
    seen.resize(static_cast<size_t>(n));
    EXPECT_EQ(seen, oldText) << "the file was rewritten in place";
}

TEST_F(RegistryTest, UnwritableStoreIsAccessDenied) {
    // The machine root lives below the first system folder; a file in the way makes it
    // unwritable even for an administrator.
    testsupport::WriteTextFile(sandbox.Root() + "/blocker", "");
    sandbox.Env().Set("XDG_CONFIG_DIRS", sandbox.Root() + "/blocker/xdg");
    EXPECT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, kXvidKey, kStatus, 1, 1), kRegAccessDenied);
}

}  // namespace
