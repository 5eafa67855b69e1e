#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/SecretStore.h"
#include "shell/SourceList.h"
#include "support/ExternalTool.h"
#include "support/SecretServiceSession.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

SourceEdit Network(const std::string& address, const std::string& name, const std::string& user,
                   std::optional<std::string> password) {
    return {address, name, user, std::move(password)};
}

// What the keyring holds for a source, as another program reads it.
std::string KeyringHolds(const std::string& address, const std::string& user) {
    const ToolResult r = RunTool(
        "secret-tool", {"lookup", "xdg:schema", "io.github.warden.SourcePassword", "address",
                        QString::fromStdString(address), "user", QString::fromStdString(user)});
    return r.exitCode == 0 ? r.out : "<none>";
}

class SourceListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ini = dir.File("Warden.ini");
        WriteFileText(ini, "[main]\nfps=8\n");
        ::chmod(ini.c_str(), 0644);
    }

    TempDir dir;
    std::string ini;
};

// Without a keyring: every password goes into the file, which then only its owner may read.
class WithoutKeyring : public SourceListTest {
    NoSecretService m_noKeyring;
};

TEST_F(WithoutKeyring, HandWrittenListsReadAsBefore) {
    WriteFileText(ini,
                  "[Sources]\nsource0 = clips/door.avi\nname0=Front door\n"
                  "SOURCE1=rtsp://u:p@cam/live\nuser1=viewer\npassword1=pw\n"
                  "source2=testpattern\nsource4=/never/read.avi\n");
    const std::vector<ConfiguredSource> list = ReadSourceList(ini);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].source, "clips/door.avi");
    EXPECT_EQ(list[0].name, "Front door");
    EXPECT_EQ(list[1].source, "rtsp://u:p@cam/live");
    EXPECT_EQ(list[1].user, "viewer");
    EXPECT_EQ(list[1].password, "pw");
    EXPECT_EQ(list[2].source, "testpattern");
    EXPECT_EQ(ResolveSourcePath(ini, "clips/door.avi"), dir.File("clips/door.avi"));
    EXPECT_EQ(ResolveSourcePath(ini, "/srv/a.avi"), "/srv/a.avi");
}

TEST_F(WithoutKeyring, AddChangeAndRemoveKeepTheListInOrderAndContiguous) {
    // Keys after the first gap were never part of the list; none of them may attach itself to a
    // source added later.
    WriteFileText(ini, "[sources]\n; my cameras\nsource0=testpattern\nname2=Stale\nuser2=old\n");
    ASSERT_TRUE(AddSource(ini, {"/srv/door.avi", "Door\nway", {}, {}}).ok);
    SourceSaved saved = AddSource(ini, Network("rtsp://cam/live", "Garage", "viewer", "pw1"));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.place, PasswordPlace::kSettingsFile);
    ASSERT_TRUE(AddSource(ini, Network("http://cam2/v", "", "", "")).ok);
    EXPECT_EQ(ReadFileText(ini),
              "[sources]\n; my cameras\nsource0=testpattern\nsource1=/srv/door.avi\n"
              "name1=Door way\nsource2=rtsp://cam/live\nname2=Garage\nuser2=viewer\n"
              "password2=pw1\nsource3=http://cam2/v\n");
    EXPECT_EQ(ModeOf(ini), 0600u);

    // Changed without a new password: it stays.
    saved = ChangeSource(ini, 2, Network("rtsp://cam/live", "Garage 2", "viewer", std::nullopt));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(ReadSourceList(ini)[2].password, "pw1");
    EXPECT_EQ(ReadSourceList(ini)[2].name, "Garage 2");

    // Removing one moves those after it up, with everything that belongs to them.
    ASSERT_TRUE(RemoveSource(ini, 1));
    const std::vector<ConfiguredSource> list = ReadSourceList(ini);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].source, "rtsp://cam/live");
    EXPECT_EQ(list[1].user, "viewer");
    EXPECT_EQ(list[1].password, "pw1");
    EXPECT_EQ(list[2].source, "http://cam2/v");
    EXPECT_EQ(ReadFileText(ini),
              "[sources]\n; my cameras\nsource0=testpattern\n"
              "source1=rtsp://cam/live\nname1=Garage 2\nuser1=viewer\npassword1=pw1\n"
              "source2=http://cam2/v\n");
    EXPECT_FALSE(RemoveSource(ini, 3));

    // A password taken away leaves the file; the file stays its owner's.
    ASSERT_TRUE(ChangeSource(ini, 1, Network("rtsp://cam/live", "", "viewer", "")).ok);
    EXPECT_EQ(ReadSourceList(ini)[1].password, "");
    EXPECT_EQ(ModeOf(ini), 0600u);
}

TEST_F(WithoutKeyring, NothingIsWrittenThatWouldNotReadBack) {
    WriteFileText(ini, "[sources]\nsource0=testpattern\n");
    const std::string before = ReadFileText(ini);
    struct Case {
        const char* name;
        SourceEdit edit;
        bool passwordUnkeepable;
    };
    const Case cases[] = {
        {"line break in the address", {"rtsp://cam/x\n[main]", "", "", {}}, false},
        {"no address", {"", "n", "", {}}, false},
        {"password with blanks at its end", Network("rtsp://cam/x", "", "u", " pw "), true},
        {"password with a line break", Network("rtsp://cam/x", "", "u", "p\nw"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceSaved saved = AddSource(ini, c.edit);
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.passwordUnkeepable, c.passwordUnkeepable);
        EXPECT_EQ(ReadFileText(ini), before);
    }
    EXPECT_FALSE(ChangeSource(ini, 1, {"testpattern", "", "", {}}).ok);
    // A file that cannot be written loses nothing either.
    ::chmod(ini.c_str(), 0444);
    EXPECT_FALSE(AddSource(ini, {"testpattern", "", "", {}}).ok);
    EXPECT_FALSE(RemoveSource(ini, 0));
    EXPECT_EQ(ReadFileText(ini), before);
}

// With a keyring: passwords go there and never into the file.
class WithKeyring : public SourceListTest {
  protected:
    void SetUp() override {
        SourceListTest::SetUp();
        if (!keyring.Problem().empty()) {
            GTEST_SKIP() << "no Secret Service for the test: " << keyring.Problem();
        }
    }
    SecretServiceSession keyring;
};

TEST_F(WithKeyring, PasswordsLiveInTheKeyringAndFollowTheirSource) {
    SourceSaved saved = AddSource(ini, Network("rtsp://cam/live", "Garage", "viewer", "p@ss w"));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.place, PasswordPlace::kKeyring);
    EXPECT_EQ(ReadFileText(ini),
              "[main]\nfps=8\n[sources]\nsource0=rtsp://cam/live\nname0=Garage\nuser0=viewer\n");
    // The file holds no password, so it keeps its permissions.
    EXPECT_EQ(ModeOf(ini), 0644u);
    EXPECT_EQ(KeyringSourcePassword("rtsp://cam/live", "viewer"), "p@ss w");
    EXPECT_EQ(KeyringHolds("rtsp://cam/live", "viewer"), "p@ss w");
    EXPECT_EQ(KeyringSourcePassword("rtsp://cam/live", "other"), std::nullopt);

    // A password that once went into the file moves to the keyring at the next change.
    WriteFileText(ini, ReadFileText(ini) + "source1=http://cam2/v\nuser1=admin\npassword1=pw2\n");
    saved = ChangeSource(ini, 1, Network("http://cam2/v", "Yard", "admin", std::nullopt));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.place, PasswordPlace::kKeyring);
    EXPECT_EQ(ReadSourceList(ini)[1].password, "");
    EXPECT_EQ(KeyringSourcePassword("http://cam2/v", "admin"), "pw2");

    // A new address takes the password along; the old item goes.
    saved = ChangeSource(ini, 0, Network("rtsp://cam:8554/live", "Garage", "viewer", std::nullopt));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(KeyringSourcePassword("rtsp://cam:8554/live", "viewer"), "p@ss w");
    EXPECT_EQ(KeyringSourcePassword("rtsp://cam/live", "viewer"), std::nullopt);

    // Removed with its source, unless another source uses the same address and user name.
    ASSERT_TRUE(AddSource(ini, Network("http://cam2/v", "Yard again", "admin", std::nullopt)).ok);
    ASSERT_TRUE(RemoveSource(ini, 1));
    EXPECT_EQ(KeyringSourcePassword("http://cam2/v", "admin"), "pw2");
    ASSERT_TRUE(RemoveSource(ini, 1));
    EXPECT_EQ(KeyringSourcePassword("http://cam2/v", "admin"), std::nullopt);
    EXPECT_EQ(ReadFileText(ini).find("pw"), std::string::npos);
}

TEST(SecretStore, AnswersAtOnceWithoutABus) {
    TempDir dir;
    testsupport::ScopedEnv env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    env.Set("XDG_RUNTIME_DIR", dir.Path());
    const platform::SecretKey key{"io.github.warden.Test", {{"a", "b"}}};
    EXPECT_EQ(platform::LookupSecret(key, 3000ms).outcome, platform::SecretOutcome::kUnavailable);
    EXPECT_EQ(platform::StoreSecret(key, "l", "s", 3000ms), platform::SecretOutcome::kUnavailable);
    EXPECT_EQ(platform::ClearSecret(key, 3000ms), platform::SecretOutcome::kUnavailable);
}

}  // namespace
