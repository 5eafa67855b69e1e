#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <ostream>
#include <thread>
#include <utility>

#include <opencv2/core.hpp>

#include "monitor/FrameWriter.h"
#include "recordings/FreeFileName.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

const cv::Size kSmall(160, 120);

// Colours that stay far apart through MPEG-4's loss.
const cv::Scalar kPalette[] = {
    {0, 0, 255},   {0, 255, 0},     {255, 0, 0},  {0, 255, 255},   {255, 0, 255},
    {255, 255, 0}, {255, 255, 255}, {40, 40, 40}, {128, 128, 128}, {0, 128, 255},
};
constexpr int kPaletteSize = sizeof(kPalette) / sizeof(kPalette[0]);
// A decoded flat colour lies within a few levels of the painted one; another palette colour is
// at least 85 away.
constexpr double kSameColour = 30;

cv::Mat Solid(cv::Size size, const cv::Scalar& colour) {
    return cv::Mat(size, CV_8UC3, colour);
}

std::unique_ptr<FrameWriter> OpenWithClock(const std::string& path, cv::Size size, int fps,
                                           FakeClock& clock, std::size_t queued = 4) {
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = queued;
    return FrameWriter::Open(path, size, fps, std::move(options));
}

// ---- The timeline: a file plays as long as it was recorded, whatever the camera's rate.

struct TimelineCase {
    const char* name;
    double cameraRate;  // pictures a second
    double gapFrom;     // no pictures in [gapFrom, gapTo)
    double gapTo;
};

void PrintTo(const TimelineCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameWriterTimeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(FrameWriterTimeline, TenSecondsAtEightFpsMakeEightyFrames) {
    const TimelineCase& c = GetParam();
    TempDir dir;
    FakeClock clock;
    // Room for every picture: what is left out here is left out by the timeline, not by load.
    auto writer = OpenWithClock(dir.File("t.avi"), kSmall, 8, clock, 512);
    ASSERT_TRUE(writer);
    uint64_t pictures = 0;
    for (int i = 0; i / c.cameraRate < 10.0; ++i) {
        const double t = i / c.cameraRate;
        if (t >= c.gapFrom && t < c.gapTo) {
            continue;
        }
        clock.Set(t);
        writer->Write(Solid(kSmall, kPalette[i % kPaletteSize]));
        ++pictures;
    }
    clock.Set(10.0);
    writer->Close();

    EXPECT_FALSE(writer->Failed());
    const FrameWriterStats stats = writer->Stats();
    EXPECT_EQ(stats.framesDropped, 0u);
    EXPECT_EQ(stats.framesWritten + stats.framesSurplus, pictures);
    const DecodedVideo video = DecodeVideo(writer->Path());
    EXPECT_NEAR(video.frames, 80, 1);
    EXPECT_EQ(static_cast<uint64_t>(video.frames), stats.framesWritten + stats.slotsRepeated);
    EXPECT_EQ(video.reportedFrames, video.frames);
    const auto probe = Probe(writer->Path());
    EXPECT_EQ(ProbeNumber(probe, "nb_read_frames"), video.frames);
    EXPECT_NEAR(ProbeNumber(probe, "format.duration"), 10.0, 0.125 + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(CameraRates, FrameWriterTimeline,
                         ::testing::Values(TimelineCase{"faster_camera_25fps", 25, -1, -1},
                                           TimelineCase{"slower_camera_3fps", 3, -1, -1},
                                           TimelineCase{"same_rate_8fps", 8, -1, -1},
                                           TimelineCase{"four_second_gap", 25, 3.0, 7.0},
                                           TimelineCase{"camera_stops_early", 25, 6.5, 99}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Frame rate: what is asked, what is recorded, and what the file says.

struct FpsCase {
    int asked;
    int recorded;
};

void PrintTo(const FpsCase& c, std::ostream* os) {
    *os << "fps " << c.asked << " -> " << c.recorded;
}

class FrameWriterFps : public ::testing::TestWithParam<FpsCase> {};

TEST_P(FrameWriterFps, FileRunsAtTheClampedRate) {
    const FpsCase& c = GetParam();
    TempDir dir;
    FakeClock clock;
    auto writer = OpenWithClock(dir.File("fps.avi"), kSmall, c.asked, clock, 256);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->Fps(), c.recorded);
    for (int slot = 0; slot < 2 * c.recorded; ++slot) {
        // Mid-slot, so rounding 1/60 s to nanoseconds cannot tip a picture into the slot before.
        clock.Set(slot == 0 ? 0.0 : (slot + 0.5) / c.recorded);
        writer->Write(Solid(kSmall, kPalette[slot % kPaletteSize]));
    }
    clock.Set(2.0);
    writer->Close();

    const auto probe = Probe(writer->Path());
    EXPECT_EQ(probe.at("r_frame_rate"), std::to_string(c.recorded) + "/1");
    EXPECT_EQ(DecodeVideo(writer->Path()).frames, 2 * c.recorded);
    EXPECT_EQ(writer->Stats().framesWritten, static_cast<uint64_t>(2 * c.recorded));
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameWriterFps,
                         ::testing::Values(FpsCase{0, 8}, FpsCase{-5, 8}, FpsCase{8, 8},
                                           FpsCase{25, 25}, FpsCase{60, 60}, FpsCase{61, 60}));

// ---- The format: MPEG-4 Part 2 in AVI with the XVID tag, at the size asked for.

class FrameWriterFormat : public ::testing::TestWithParam<cv::Size> {};

TEST_P(FrameWriterFormat, XvidInAviAtTheGivenSize) {
    const cv::Size size = GetParam();
    TempDir dir;
    FakeClock clock;
    auto writer = OpenWithClock(dir.File("format.avi"), size, 8, clock);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->FrameSize(), size);
    writer->Write(Solid(size, kPalette[0]));
    clock.Set(0.5);
    writer->Close();

    const auto probe = Probe(writer->Path());
    EXPECT_EQ(probe.at("codec_name"), "mpeg4");
    EXPECT_EQ(probe.at("codec_tag_string"), "XVID");
    EXPECT_EQ(probe.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(ProbeNumber(probe, "width"), size.width);
    EXPECT_EQ(ProbeNumber(probe, "height"), size.height);
    const DecodedVideo video = DecodeVideo(writer->Path());
    EXPECT_EQ(video.size, size);
    EXPECT_EQ(video.frames, 4);
    ASSERT_FALSE(video.centreColours.empty());
    EXPECT_LT(ColourDistance(video.centreColours.back(), kPalette[0]), kSameColour);
}

// Odd sizes need no padding: MPEG-4 Part 2 codes any width and height, and yuv420p rounds the
// chroma planes up.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameWriterFormat,
                         ::testing::Values(cv::Size(640, 480), cv::Size(641, 481),
                                           cv::Size(161, 119), cv::Size(16, 16)),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// ---- What the frames show.

TEST(FrameWriterContent, EachSecondsColourLandsOnThatSecondsFrames) {
    TempDir dir;
    FakeClock clock;
    auto writer = OpenWithClock(dir.File("colours.avi"), kSmall, 8, clock, 64);
    ASSERT_TRUE(writer);
    // Pictures at 25 a second painted by their second, none from 2 s to 4 s.
    for (int i = 0; i < 6 * 25; ++i) {
        const double t = i / 25.0;
        if (t >= 2.0 && t < 4.0) {
            continue;
        }
        clock.Set(t);
        writer->Write(Solid(kSmall, kPalette[i / 25]));
    }
    clock.Set(6.0);
    writer->Close();

    const DecodedVideo video = DecodeVideo(writer->Path());
    ASSERT_EQ(video.frames, 48);
    for (int frame = 0; frame < video.frames; ++frame) {
        const int second = frame / 8;
        // Through the gap the last picture before it stays.
        const int painted = second >= 2 && second < 4 ? 1 : second;
        EXPECT_LT(ColourDistance(video.centreColours[frame], kPalette[painted]), kSameColour)
            << "frame " << frame;
    }
}

TEST(FrameWriterContent, FirstPictureInASlotIsKept) {
    TempDir dir;
    FakeClock clock;
    auto writer = OpenWithClock(dir.File("first.avi"), kSmall, 8, clock);
    ASSERT_TRUE(writer);
    const double times[] = {0.0, 0.05, 0.125, 0.2};
    for (int i = 0; i < 4; ++i) {
        clock.Set(times[i]);
        writer->Write(Solid(kSmall, kPalette[i]));
    }
    clock.Set(0.25);
    writer->Close();

    EXPECT_EQ(writer->Stats().framesSurplus, 2u);
    const DecodedVideo video = DecodeVideo(writer->Path());
    ASSERT_EQ(video.frames, 2);
    EXPECT_LT(ColourDistance(video.centreColours[0], kPalette[0]), kSameColour);
    EXPECT_LT(ColourDistance(video.centreColours[1], kPalette[2]), kSameColour);
}

TEST(FrameWriterContent, PicturesOfAnotherSizeAreScaled) {
    TempDir dir;
    FakeClock clock;
    const cv::Size size(320, 240);
    auto writer = OpenWithClock(dir.File("scaled.avi"), size, 8, clock, 16);
    ASSERT_TRUE(writer);
    const cv::Size sizes[] = {{640, 480}, {160, 100}, {320, 240}, {1280, 720}};
    for (int i = 0; i < 4; ++i) {
        clock.Set(i / 8.0);
        writer->Write(Solid(sizes[i], kPalette[i]));
    }
    clock.Set(0.5);
    writer->Close();

    const DecodedVideo video = DecodeVideo(writer->Path());
    ASSERT_EQ(video.frames, 4);
    EXPECT_EQ(video.size, size);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(ColourDistance(video.centreColours[i], kPalette[i]), kSameColour) << i;
    }
}

// ---- Never overwriting a recording.

TEST(FrameWriterFileName, TakenNamesAreLeftAloneAndTheNextFreeOneIsUsed) {
    TempDir dir;
    WriteFileText(dir.File("142233 #1.avi"), "first recording");
    WriteFileText(dir.File("142233 #1 (2).avi"), "second recording");
    FakeClock clock;
    auto writer = OpenWithClock(dir.File("142233 #1.avi"), kSmall, 8, clock);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->Path(), dir.File("142233 #1 (3).avi"));
    auto another = OpenWithClock(dir.File("142233 #1.avi"), kSmall, 8, clock);
    ASSERT_TRUE(another);
    EXPECT_EQ(another->Path(), dir.File("142233 #1 (4).avi"));
    writer->Write(Solid(kSmall, kPalette[0]));
    writer->Close();
    another->Close();

    EXPECT_EQ(ReadFileText(dir.File("142233 #1.avi")), "first recording");
    EXPECT_EQ(ReadFileText(dir.File("142233 #1 (2).avi")), "second recording");
    EXPECT_EQ(DecodeVideo(writer->Path()).frames, 1);
}

TEST(FrameWriterFileName, NumberGoesBeforeTheExtension) {
    const struct {
        const char* path;
        int n;
        const char* expected;
    } cases[] = {
        {"/s/20130105/142233 #1.avi", 1, "/s/20130105/142233 #1.avi"},
        {"/s/20130105/142233 #1.avi", 2, "/s/20130105/142233 #1 (2).avi"},
        {"/s/20130105/142233 #1.avi", 12, "/s/20130105/142233 #1 (12).avi"},
        {"/s/day.d/name", 3, "/s/day.d/name (3)"},
        {"name.avi", 2, "name (2).avi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberedFileName(c.path, c.n), c.expected) << c.path << " " << c.n;
    }
}

// ---- Errors.

TEST(FrameWriterErrors, OpenFailsWhereNoFileCanBeCreated) {
    TempDir dir;
    WriteFileText(dir.File("plain"), "not a folder");
    const std::string paths[] = {
        dir.File("missing/x.avi"), dir.File("plain/x.avi"),
        "/proc/warden-recording.avi",  // not even root creates files here
    };
    for (const auto& path : paths) {
        EXPECT_FALSE(FrameWriter::Open(path, kSmall, 8)) << path;
    }
    EXPECT_FALSE(FrameWriter::Open(dir.File("empty.avi"), cv::Size(0, 120), 8));
    EXPECT_FALSE(PathExists(dir.File("empty.avi")));
}

// A small tmpfs mounted over a temporary folder, unmounted when it goes.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& folder) : m_folder(folder) {
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=300k") == 0;
        m_error = m_mounted ? 0 : errno;
    }
    ~SmallDisk() {
        if (m_mounted) {
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return m_mounted; }
    const char* Error() const { return std::strerror(m_error); }

  private:
    std::string m_folder;
    bool m_mounted = false;
    int m_error = 0;
};

TEST(FrameWriterErrors, FullDiskStopsTheRecordingCleanly) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs to fill needs root";
    }
    TempDir dir;
    SmallDisk disk(dir.Path());
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Error();
    }
    FakeClock clock;
    const cv::Size size(320, 240);
    auto writer = OpenWithClock(dir.File("full.avi"), size, 8, clock);
    ASSERT_TRUE(writer);
    // Noise does not compress: 300 KiB hold a handful of frames.
    cv::Mat noise(size, CV_8UC3);
    for (int slot = 0; slot < 400 && !writer->Failed(); ++slot) {
        cv::randu(noise, 0, 256);
        clock.Set(slot / 8.0);
        writer->Write(noise);
    }
    clock.Set(60.0);
    writer->Close();

    EXPECT_TRUE(writer->Failed());
    const FrameWriterStats before = writer->Stats();
    writer->Write(noise);
    writer->Advance();
    writer->Close();
    const FrameWriterStats after = writer->Stats();
    EXPECT_EQ(after.framesWritten, before.framesWritten);
    EXPECT_EQ(after.framesDropped, before.framesDropped);
    EXPECT_GT(before.framesWritten, 0u);
    // What fitted still plays.
    EXPECT_GE(DecodeVideo(writer->Path()).frames, 1);
}

TEST(FrameWriterErrors, CloseIsFinal) {
    TempDir dir;
    FakeClock clock;
    auto writer = OpenWithClock(dir.File("closed.avi"), kSmall, 8, clock);
    ASSERT_TRUE(writer);
    writer->Write(Solid(kSmall, kPalette[0]));
    clock.Set(1.0);
    writer->Close();
    const std::string closed = ReadFileText(writer->Path());
    clock.Set(2.0);
    writer->Write(Solid(kSmall, kPalette[1]));
    writer->Advance();
    writer->Close();
    writer.reset();
    EXPECT_EQ(ReadFileText(dir.File("closed.avi")), closed);
    EXPECT_EQ(DecodeVideo(dir.File("closed.avi")).frames, 8);
}

// Waits for `done` on a real thread or process, polling; false after `limit`.
template <typename Condition>
bool Eventually(Condition done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Holds the writer thread at its first picture, as a slow disk would, until released. What the
// thread touches is shared with it, so it may outlive the test's scope.
class WriterGate {
  public:
    WriterGate() : m_shared(std::make_shared<Shared>()) {
        m_entered = m_shared->entered.get_future();
        m_shared->released = m_shared->release.get_future().share();
    }
    ~WriterGate() { Release(); }
    WriterGate(const WriterGate&) = delete;
    WriterGate& operator=(const WriterGate&) = delete;

    std::function<void()> Hook() const {
        return [shared = m_shared] {
            if (!shared->passed.exchange(true)) {
                shared->entered.set_value();
                shared->released.wait_for(30s);
            }
        };
    }
    bool WaitHeld() { return m_entered.wait_for(30s) == std::future_status::ready; }
    void Release() {
        if (!m_shared->releasedOnce.exchange(true)) {
            m_shared->release.set_value();
        }
    }

  private:
    struct Shared {
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released;
        std::atomic<bool> passed{false};
        std::atomic<bool> releasedOnce{false};
    };
    std::shared_ptr<Shared> m_shared;
    std::future<void> m_entered;
};

// ---- A writer thread that falls behind drops pictures, not time.

TEST(FrameWriterLoad, AFullQueueDropsPicturesAndKeepsTheTimeline) {
    TempDir dir;
    FakeClock clock;
    constexpr std::size_t kQueued = 3;
    WriterGate gate;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = kQueued;
    options.beforePicture = gate.Hook();
    auto writer = FrameWriter::Open(dir.File("load.avi"), kSmall, 8, std::move(options));
    ASSERT_TRUE(writer);

    // Slot 0 reaches the writer thread, which then hangs as on a slow disk.
    writer->Write(Solid(kSmall, kPalette[0]));
    ASSERT_TRUE(gate.WaitHeld());
    // Slots 1..20: only as many as the queue holds get in.
    for (int slot = 1; slot <= 20; ++slot) {
        clock.Set(slot / 8.0);
        writer->Write(Solid(kSmall, kPalette[slot % kPaletteSize]));
    }
    EXPECT_EQ(writer->Stats().framesDropped, 20 - kQueued);
    gate.Release();
    ASSERT_TRUE(Eventually([&] { return writer->Stats().framesWritten == 1 + kQueued; }));
    // Later pictures keep their time, even though the slots before them lost theirs.
    const int laterSlots[] = {32, 40, 47};
    for (int i = 0; i < 3; ++i) {
        clock.Set(laterSlots[i] / 8.0);
        writer->Write(Solid(kSmall, kPalette[5 + i]));
    }
    clock.Set(6.0);
    writer->Close();

    EXPECT_EQ(writer->Stats().framesWritten, 1 + kQueued + 3);
    const DecodedVideo video = DecodeVideo(writer->Path());
    ASSERT_EQ(video.frames, 48);
    for (int frame = 0; frame < video.frames; ++frame) {
        // Slots whose pictures were dropped show the last picture that got in.
        const int painted = frame >= 47   ? 7
                            : frame >= 40 ? 6
                            : frame >= 32 ? 5
                                          : std::min<int>(frame, kQueued);
        EXPECT_LT(ColourDistance(video.centreColours[frame], kPalette[painted]), kSameColour)
            << "frame " << frame;
    }
}

TEST(FrameWriterLoad, WriteCopiesThePictureSoTheCallerMayReuseIt) {
    TempDir dir;
    FakeClock clock;
    WriterGate gate;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.beforePicture = gate.Hook();
    auto writer = FrameWriter::Open(dir.File("reuse.avi"), kSmall, 8, std::move(options));
    ASSERT_TRUE(writer);
    // One buffer, as a capture loop keeps it, painted over while the writer is still busy.
    cv::Mat buffer = Solid(kSmall, kPalette[0]);
    writer->Write(buffer);
    ASSERT_TRUE(gate.WaitHeld());
    clock.Set(0.125);
    writer->Write(buffer);
    buffer.setTo(kPalette[2]);
    gate.Release();
    clock.Set(0.25);
    writer->Close();

    const DecodedVideo video = DecodeVideo(writer->Path());
    ASSERT_EQ(video.frames, 2);
    EXPECT_LT(ColourDistance(video.centreColours[0], kPalette[0]), kSameColour);
    EXPECT_LT(ColourDistance(video.centreColours[1], kPalette[0]), kSameColour);
}

// ---- The file on disk keeps up while recording.

class FrameWriterStall : public ::testing::TestWithParam<bool> {};

TEST_P(FrameWriterStall, AStalledCameraIsPaddedOnDiskBeforeClose) {
    const bool callAdvance = GetParam();
    TempDir dir;
    FakeClock clock;
    auto writer = OpenWithClock(dir.File("stall.avi"), kSmall, 8, clock);
    ASSERT_TRUE(writer);
    writer->Write(Solid(kSmall, kPalette[3]));
    clock.Set(3.0);
    if (callAdvance) {
        writer->Advance();
    }
    // Without Advance the writer pads by itself once no picture came for a while.
    ASSERT_TRUE(Eventually([&] { return writer->Stats().slotsRepeated >= 23; }));
    // Read while still open: the header already tells the frames the file holds.
    const DecodedVideo open = DecodeVideo(writer->Path());
    EXPECT_EQ(open.frames, 24);
    EXPECT_EQ(open.reportedFrames, 24);
    writer->Close();
    EXPECT_EQ(DecodeVideo(writer->Path()).frames, 24);
}

INSTANTIATE_TEST_SUITE_P(Padding, FrameWriterStall, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "advance" : "writer_idle");
                         });

// ---- Close gives up on a writer thread stuck on a dead disk.

TEST(FrameWriterClose, ReturnsWhileTheWriterThreadIsStuck) {
    TempDir dir;
    auto clock = std::make_shared<FakeClock>();  // the writer thread may outlive Close
    WriterGate gate;
    FrameWriterOptions options;
    options.clock = [clock] { return clock->Now(); };
    options.closeWait = 50ms;
    options.beforePicture = gate.Hook();
    auto writer = FrameWriter::Open(dir.File("stuck.avi"), kSmall, 8, std::move(options));
    ASSERT_TRUE(writer);
    writer->Write(Solid(kSmall, kPalette[0]));
    ASSERT_TRUE(gate.WaitHeld());
    clock->Set(1.0);

    std::promise<void> closed;
    std::jthread closer([&] {
        writer->Close();
        closed.set_value();
    });
    const bool closedWhileStuck = closed.get_future().wait_for(30s) == std::future_status::ready;
    gate.Release();
    closer.join();
    EXPECT_TRUE(closedWhileStuck);
    // Left to itself, the writer thread still finishes the file.
    EXPECT_TRUE(Eventually([&] { return DecodeVideo(writer->Path()).frames == 8; }));
}

// ---- A killed process leaves a file that plays.

TEST(FrameWriterCrash, KilledRecordingPlaysUpToTheLastTwoSeconds) {
    TempDir dir;
    const std::string path = dir.File("killed.avi");
    ToolSession child(WARDEN_BUILD_DIR "/tests/fixtures/record_until_killed", {path, "8"});
    ASSERT_TRUE(child.Started());

    // The child prints the seconds it has recorded; once past four, kill it mid-flight.
    double recorded = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (recorded < 4.0 && std::chrono::steady_clock::now() < deadline) {
        const auto line = child.ReadLine(1000ms);
        if (!line) {
            ASSERT_FALSE(child.WaitFinished(0ms)) << "the recording child ended early";
            continue;
        }
        if (line->rfind("recorded ", 0) == 0) {
            recorded = std::stod(line->substr(9));
        }
    }
    ASSERT_GE(recorded, 4.0) << "the recording child did not get going";
    child.Kill();  // SIGKILL
    const auto ending = child.WaitFinished(30s);
    ASSERT_TRUE(ending);
    EXPECT_FALSE(ending->exited);
    EXPECT_EQ(ending->code, SIGKILL);

    const DecodedVideo video = DecodeVideo(path);
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.size, cv::Size(320, 240));
    EXPECT_GE(video.frames, (recorded - 2.0) * 8);
    EXPECT_GT(video.reportedFrames, 0);
    const auto probe = Probe(path);
    EXPECT_GE(ProbeNumber(probe, "nb_read_frames"), (recorded - 2.0) * 8);
    EXPECT_GE(ProbeNumber(probe, "format.duration"), recorded - 2.0);
}

}  // namespace
