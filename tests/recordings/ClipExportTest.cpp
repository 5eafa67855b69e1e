#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "monitor/FrameWriter.h"
#include "recordings/ClipExport.h"
#include "support/ExternalTool.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

namespace {

const cv::Size kSize(320, 240);
constexpr int kFps = 8;

// Frame i of a recording: its grey level tells its number (to a few levels of the encoder's
// loss), the bar moves so that every picture is new and the encoder puts its key frames.
cv::Mat Picture(int i) {
    cv::Mat picture(kSize, CV_8UC3, cv::Scalar::all(10 + (i % 100) * 2));
    cv::rectangle(picture, cv::Rect(i * 3 % 300, 200, 12, 30), cv::Scalar(0, 0, 255), cv::FILLED);
    return picture;
}

// The frame number a decoded picture shows, within the 100 the grey levels tell apart.
int FrameOf(const cv::Mat& picture) {
    const cv::Mat top = picture(cv::Rect(0, 0, kSize.width, 150));
    return static_cast<int>(std::lround((cv::mean(top)[1] - 10) / 2));
}

std::string Record(const std::string& path, int seconds, int firstFrame) {
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = 4096;
    auto writer = FrameWriter::Open(path, kSize, kFps, options);
    if (!writer) {
        return {};
    }
    for (int i = 0; i < seconds * kFps; ++i) {
        clock.Set(double(i) / kFps);
        writer->Write(Picture(firstFrame + i));
    }
    clock.Set(seconds);
    writer->Close();
    return writer->Path();
}

// Whether mpv plays the whole file without a display or sound; none without mpv.
std::optional<bool> MpvPlays(const std::string& path) {
    if (::access("/usr/bin/mpv", X_OK) != 0) {
        return std::nullopt;
    }
    const ToolResult run = RunTool("mpv", {"--no-config", "--really-quiet", "--vo=null",
                                           "--ao=null", "--untimed", QString::fromStdString(path)});
    return run.finished && run.exitCode == 0;
}

struct ClipCase {
    const char* name;
    double from;     // seconds into the first recording
    double seconds;  // asked for
    bool acrossTwoFiles;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

class ClipExport : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipExport, TheClipPlaysFromTheMarkForItsLength) {
    const ClipCase& c = GetParam();
    TempDir dir;
    // Three minutes, and the camera's next file right after it, as at a segment's end.
    const std::string first = Record(dir.File("100000 #1.avi"), 180, 0);
    const std::string second = Record(dir.File("100300 #1.avi"), 60, 180 * kFps);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    std::vector<ClipPart> parts = {{first, c.from, std::min(180.0, c.from + c.seconds), -c.from}};
    if (c.acrossTwoFiles) {
        parts.push_back({second, 0, c.from + c.seconds - 180, 180 - c.from});
    }
    const ClipResult clip = ExportClip(parts, dir.File("clip.mp4"));
    ASSERT_TRUE(clip.ok) << clip.why;
    EXPECT_EQ(clip.path, dir.File("clip.mp4"));
    // Copied from the key frame before the mark: at most the recorder's two seconds earlier.
    EXPECT_LE(clip.leadIn, 2.0 + 1.0 / kFps);
    EXPECT_NEAR(clip.seconds, c.seconds, 1.0);

    const auto probe = Probe(clip.path);
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("codec_name"), "mpeg4");
    EXPECT_NEAR(ProbeNumber(probe, "format.duration"), c.seconds, 1.0);
    // Every picture decodes, and playing begins within a key-frame interval of the mark.
    const std::vector<cv::Mat> frames = DecodeFrames(clip.path);
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(frames.size() / double(kFps), c.seconds + clip.leadIn, 1.0);
    const int mark = static_cast<int>(std::lround(c.from * kFps));
    // How many frames before the mark the first picture is (the grey levels tell 100 apart).
    const int before = ((mark - FrameOf(frames.front())) % 100 + 100) % 100;
    EXPECT_LE(before, 2 * kFps + 1) << "first picture " << FrameOf(frames.front());
    if (const auto plays = MpvPlays(clip.path)) {
        EXPECT_TRUE(*plays);
    }

    // A second clip of the same moment never overwrites the first.
    const ClipResult again = ExportClip(parts, dir.File("clip.mp4"));
    ASSERT_TRUE(again.ok) << again.why;
    EXPECT_EQ(again.path, dir.File("clip (2).mp4"));
}

INSTANTIATE_TEST_SUITE_P(Recordings, ClipExport,
                         ::testing::Values(ClipCase{"a_minute_from_the_middle", 60.5, 60, false},
                                           ClipCase{"across_a_segment_end", 150.0, 60, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClipExportRefusals, NothingAskedForOrNothingThereWritesNoFile) {
    TempDir dir;
    const std::string recording = Record(dir.File("100000 #1.avi"), 5, 0);
    ASSERT_FALSE(recording.empty());
    const std::vector<std::vector<ClipPart>> cases = {
        {},                                  // nothing marked
        {{recording, 3, 3, 0}},              // an empty span
        {{dir.File("gone.avi"), 0, 10, 0}},  // a file that is gone
        {{recording, 30, 40, 0}},            // past its end
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ClipResult clip = ExportClip(cases[i], dir.File("clip.mp4"));
        EXPECT_FALSE(clip.ok) << i;
        EXPECT_FALSE(clip.why.empty()) << i;
        struct stat st {};
        EXPECT_NE(::stat(dir.File("clip.mp4").c_str(), &st), 0) << i;
    }
}

}  // namespace
