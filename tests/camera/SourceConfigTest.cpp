#include <gtest/gtest.h>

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
        AddressCase{"/home/me/clip.avi", "/home/me/clip.avi"}));

TEST(SourceNames, DerivedFromTheSource) {
    EXPECT_EQ(DefaultSourceName("/home/me/videos/door.avi"), "door.avi");
    EXPECT_EQ(DefaultSourceName("door.avi"), "door.avi");
    EXPECT_EQ(DefaultSourceName("TestPattern"), "测试图案");
    EXPECT_EQ(DefaultSourceName("rtsp://a:b@cam/x?k=v"), "rtsp://cam/x");
    EXPECT_EQ(KindOfSource("testpattern"), StreamKind::kTestPattern);
    EXPECT_EQ(KindOfSource("http://cam/x"), StreamKind::kNetwork);
    EXPECT_EQ(KindOfSource("clip.mp4"), StreamKind::kFile);
}

}  // namespace
