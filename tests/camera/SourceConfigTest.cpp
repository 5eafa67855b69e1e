#include <gtest/gtest.h>

#include "camera/SourceCredentials.h"
#include "camera/StreamSourceConfig.h"
#include "support/CameraTestFiles.h"

namespace {

struct AddressCase {
    const char* address;
    const char* shown;
};

class RedactAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(RedactAddressTest, NeverShowsCredentials) {
    EXPECT_EQ(RedactAddress(GetParam().address), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RedactAddressTest,
    ::testing::Values(
        AddressCase{"rtsp://cam.local:554/live", "rtsp://cam.local:554/live"},
        AddressCase{"rtsp://admin:secret@cam.local:554/live", "rtsp://cam.local:554/live"},
        AddressCase{"http://admin:p@ss@10.0.0.5/video.mjpg", "http://10.0.0.5/video.mjpg"},
        AddressCase{"http://10.0.0.5/video.cgi?user=admin&pwd=secret", "http://10.0.0.5/video.cgi"},
        AddressCase{"https://user@host#frag", "https://host"},
        AddressCase{"http://user:pw@[::1]:8080", "http://[::1]:8080"},
        AddressCase{"/home/me/clip.avi", "/home/me/clip.avi"},
        // Passwords typed with the characters that end an authority: FFmpeg's split stops at the
        // first '/', '?' or '#', so the real host comes after a later '@'.
        AddressCase{"http://user:pa/ssSL@127.0.0.1:18081/x", "http://127.0.0.1:18081/x"},
        AddressCase{"rtsp://user:pa?ssQ@host/stream", "rtsp://host/stream"},
        AddressCase{"rtsp://user:pa#ssH@host:554/live", "rtsp://host:554/live"},
        AddressCase{"rtsp://user:pa?s=Q@host/live", "rtsp://host/live"},
        AddressCase{"http://user:12/34@host/x", "http://host/x"},
        AddressCase{"http://user:p@ss/word@cam/x", "http://cam/x"},
        AddressCase{"rtsp://us/er:pw@cam.local/live", "rtsp://cam.local/live"},
        AddressCase{"rtsp://:pa/ss@[fe80::1]:554/x", "rtsp://[fe80::1]:554/x"},
        AddressCase{"http://user:a/b?c#d@e@10.0.0.9:8080/v.mjpg?x=1",
                    "http://10.0.0.9:8080/v.mjpg"},
        // An '@' in a query after a proper host belongs to the query, which is never shown.
        AddressCase{"rtsp://cam:554/live?owner=ops@example.org", "rtsp://cam:554/live"},
        AddressCase{"http://admin:secret@cam/x?next=a@b", "http://cam/x"},
        AddressCase{"http://cam/v.cgi?pwd=se@cret", "http://cam/v.cgi"}));

TEST(SourceNames, DerivedFromTheSource) {
    EXPECT_EQ(DefaultSourceName("/home/me/videos/door.avi"), "door.avi");
    EXPECT_EQ(DefaultSourceName("door.avi"), "door.avi");
    EXPECT_EQ(DefaultSourceName("TestPattern"), "测试图案");
    EXPECT_EQ(DefaultSourceName("rtsp://a:b@cam/x?k=v"), "rtsp://cam/x");
    EXPECT_EQ(KindOfSource("testpattern"), StreamKind::kTestPattern);
    EXPECT_EQ(KindOfSource("http://cam/x"), StreamKind::kNetwork);
    EXPECT_EQ(KindOfSource("clip.mp4"), StreamKind::kFile);
}

TEST(SourceAddress, CredentialsComeOutOfTheAddressAndGoBackInEncoded) {
    struct Case {
        const char* address;
        const char* plain;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"rtsp://cam.local:554/live", "rtsp://cam.local:554/live", "", ""},
        {"rtsp://admin:secret@cam.local:554/live", "rtsp://cam.local:554/live", "admin", "secret"},
        {"http://viewer@10.0.0.5/video.mjpg", "http://10.0.0.5/video.mjpg", "viewer", ""},
        // Typed as they are, with the characters that end an authority.
        {"http://user:p@ss/w?rd@[::1]:8080/v", "http://[::1]:8080/v", "user", "p@ss/w?rd"},
        // Written encoded, as a careful hand does.
        {"rtsp://us%20er:p%40ss%3Aw@cam/x?k=v", "rtsp://cam/x?k=v", "us er", "p@ss:w"},
        {"/srv/video/door.avi", "/srv/video/door.avi", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const AddressWithoutUser parts = SplitUserInfo(c.address);
        EXPECT_EQ(parts.address, c.plain);
        EXPECT_EQ(parts.user, c.user);
        EXPECT_EQ(parts.password, c.password);
        EXPECT_EQ(parts.hadUserInfo, std::string(c.address) != c.plain);
        if (parts.address.find("://") == std::string::npos) {
            continue;
        }
        // Joined again, FFmpeg's split finds the same host and the same credentials.
        const std::string joined = WithUserInfo(parts.address, c.user, c.password);
        EXPECT_EQ(RedactAddress(joined), RedactAddress(c.plain));
        const AddressWithoutUser again = SplitUserInfo(joined);
        EXPECT_EQ(again.address, c.plain);
        EXPECT_EQ(again.user, c.user);
        EXPECT_EQ(again.password, c.password);
    }
    const std::string encoded = WithUserInfo("rtsp://cam/x", "a:b", "p@ss/#?% ");
    EXPECT_EQ(encoded, "rtsp://a%3Ab:p%40ss%2F%23%3F%25%20@cam/x");
    // Credentials given replace those an address carries.
    EXPECT_EQ(WithUserInfo("http://old:pw@cam/x", "new", "pw2"), "http://new:pw2@cam/x");
}

TEST(SourceAddress, PasswordsAreLookedUpOnlyWhenTheEntryHasNone) {
    std::vector<std::pair<std::string, std::string>> asked;
    SetSourcePasswordLookup([&](const std::string& address, const std::string& user) {
        asked.emplace_back(address, user);
        return std::optional<std::string>("kept");
    });
    StreamSourceEntry entry{"http://cam/v", "Cam", StreamKind::kNetwork, "viewer", ""};
    EXPECT_EQ(OpeningAddress(entry), "http://viewer:kept@cam/v");
    entry.password = "own";
    EXPECT_EQ(OpeningAddress(entry), "http://viewer:own@cam/v");
    // Without a user name the address opens as written, hand-written credentials included.
    entry.user.clear();
    entry.source = "rtsp://u:p@cam/live";
    EXPECT_EQ(OpeningAddress(entry), "rtsp://u:p@cam/live");
    const StreamSourceEntry file{"/srv/a.avi", "A", StreamKind::kFile, "viewer", ""};
    EXPECT_EQ(OpeningAddress(file), "/srv/a.avi");
    SetSourcePasswordLookup(nullptr);
    EXPECT_EQ(asked,
              (std::vector<std::pair<std::string, std::string>>{{"http://cam/v", "viewer"}}));
}

}  // namespace
