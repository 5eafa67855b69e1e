#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "camera/SourceCredentials.h"
#include "camera/SourceProbe.h"
#include "support/CameraTestFiles.h"
#include "support/MjpegHttpServer.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Outcome = SourceProbeResult::Outcome;

constexpr auto kLimit = 5000ms;
const cv::Size kBox(160, 120);

SourceProbeResult Probe(const StreamSourceEntry& entry) {
    return ProbeSource(entry, kLimit, kBox, std::stop_token());
}

StreamSourceEntry File(const std::string& path) {
    return {path, "f", StreamKind::kFile, {}, {}};
}

TEST(SourceProbe, FilesGiveAPictureOrSayWhatIsWrong) {
    TempDir dir;
    const std::string video = dir.File("door.avi");
    ASSERT_TRUE(WriteTestVideo(video, {320, 240}, 10, 25.0));
    WriteFileText(dir.File("notes.txt"), "Cameras: front door, garage.\nNothing else here.\n");
    const std::string pipe = dir.File("pipe.avi");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string path;
        Outcome outcome;
    };
    const Case cases[] = {
        {"video", video, Outcome::kPicture},
        {"missing", dir.File("gone.avi"), Outcome::kNoFile},
        {"text", dir.File("notes.txt"), Outcome::kNotVideo},
        // Never opened: FFmpeg would wait for a writer for ever.
        {"named pipe", pipe, Outcome::kNotVideo},
        {"folder", dir.Path(), Outcome::kNotVideo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceProbeResult result = Probe(File(c.path));
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.outcome == Outcome::kPicture) {
            EXPECT_EQ(result.size, cv::Size(320, 240));
            EXPECT_EQ(result.codec, "MJPEG");
            // Scaled to fit the box, the shape kept.
            EXPECT_EQ(result.picture.size(), cv::Size(160, 120));
            EXPECT_EQ(result.picture.type(), CV_8UC3);
        } else {
            EXPECT_TRUE(result.picture.empty());
        }
    }
}

TEST(SourceProbe, TheTestPatternNeedsNothingOpened) {
    const SourceProbeResult result =
        Probe({"testpattern", "测试图案", StreamKind::kTestPattern, {}, {}});
    EXPECT_EQ(result.outcome, Outcome::kPicture);
    EXPECT_EQ(result.size, cv::Size(640, 480));
    EXPECT_EQ(result.picture.size(), cv::Size(160, 120));
}

TEST(SourceProbe, CredentialsFromTheLookupReachTheServer) {
    MjpegHttpServer server({320, 240}, 10.0);
    server.RequireBasicAuth("viewer", "p@ss:w/rd");
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/video";
    std::string kept = "p@ss:w/rd";
    SetSourcePasswordLookup([&](const std::string& a, const std::string& user) {
        return a == address && user == "viewer" ? std::optional<std::string>(kept) : std::nullopt;
    });
    StreamSourceEntry entry{address, "cam", StreamKind::kNetwork, "viewer", ""};
    SourceProbeResult result = Probe(entry);
    EXPECT_EQ(result.outcome, Outcome::kPicture);
    EXPECT_EQ(result.size, cv::Size(320, 240));
    EXPECT_EQ(result.codec, "MJPEG");
    EXPECT_GE(server.Admitted(), 1);

    kept = "wrong";
    EXPECT_EQ(Probe(entry).outcome, Outcome::kUnauthorized);
    entry.user.clear();
    EXPECT_EQ(Probe(entry).outcome, Outcome::kUnauthorized);
    SetSourcePasswordLookup(nullptr);

    // A caller that gave up gets nothing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(ProbeSource(entry, kLimit, kBox, stop.get_token()).outcome, Outcome::kStopped);
}

}  // namespace
