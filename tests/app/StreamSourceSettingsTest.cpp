#include <gtest/gtest.h>

#include "app/StreamSourceSettings.h"
#include "camera/SourceCredentials.h"
#include "shell/SourceList.h"
#include "support/CameraTestFiles.h"
#include "support/SecretServiceSession.h"

namespace {

TEST(SourceList, ReadsUpToTheFirstMissingKeyWithNamesAndRelativePaths) {
    ScopedSettingsFile settings;
    settings.Write(
        "[main]\nfps=8\n[Sources]\nsource0 = clips/door.avi\nname0=Front door\nuser0=nobody\n"
        "source1=rtsp://u:p@cam/live\nsource2=testpattern\nsource5=/never/read.avi\n"
        "source3=http://cam/v\nuser3=viewer\npassword3=pw\n");
    const auto sources = ReadStreamSources(settings.path());
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0].source, settings.dir().Path() + "clips/door.avi");
    EXPECT_EQ(sources[0].name, "Front door");
    EXPECT_EQ(sources[0].kind, StreamKind::kFile);
    EXPECT_EQ(sources[1].source, "rtsp://u:p@cam/live");
    EXPECT_EQ(sources[1].name, "rtsp://cam/live");
    EXPECT_EQ(sources[2].kind, StreamKind::kTestPattern);
    // Credentials belong to network sources alone, kept apart from the address and the name.
    EXPECT_EQ(sources[0].user, "");
    EXPECT_EQ(sources[3].source, "http://cam/v");
    EXPECT_EQ(sources[3].name, "http://cam/v");
    EXPECT_EQ(sources[3].user, "viewer");
    EXPECT_EQ(sources[3].password, "pw");
    EXPECT_TRUE(ReadStreamSources(settings.dir().File("missing.ini")).empty());
    EXPECT_TRUE(ReadStreamSources("").empty());
}

TEST(SourceList, APasswordInTheKeyringReachesTheAddressThatOpens) {
    SecretServiceSession keyring;
    if (!keyring.Problem().empty()) {
        GTEST_SKIP() << "no Secret Service for the test: " << keyring.Problem();
    }
    ScopedSettingsFile settings;
    settings.Write("[main]\nfps=8\n");
    ASSERT_EQ(AddSource(settings.path(), {"rtsp://cam/live", "Gate", "viewer", "s@cret"}).place,
              PasswordPlace::kKeyring);
    UseStreamSourcesFromSettings();
    const auto sources = ReadStreamSources(settings.path());
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].password, "");
    EXPECT_EQ(OpeningAddress(sources[0]), "rtsp://viewer:s%40cret@cam/live");
}

}  // namespace
