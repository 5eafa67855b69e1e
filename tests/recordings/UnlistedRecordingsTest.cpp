/*
 * Checks the sweep that enters recordings missing from the database and removes files that hold no
 * frame. Files are placed in day folders as copies of a real recording, as cut or altered bytes,
 * or by a child process killed while recording. ReadAviContent sorts them into frames, no frame or
 * not AVI, and the tests compare that with what EnterUnlistedRecordings adds, deletes and leaves
 * alone. The database path and the folder are handed to the sweep together with the same
 * RecordStore that holds the marks of running recordings.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "monitor/FrameWriter.h"
#include "recordings/AviContent.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingDecoder.h"
#include "recordings/UnlistedRecordings.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

const char* const kRecorder = WARDEN_BUILD_DIR "/tests/fixtures/record_until_killed";

// Starts the recording child and kills it once it printed a line holding `line`.
bool RecordAndKill(const std::string& path, const std::vector<std::string>& extra,
                   const std::string& line) {
    std::vector<std::string> args = {path, "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    ToolSession child(kRecorder, args);
    // Waiting for a printed line ties the kill to a known stage of the recording instead of to a
    // delay. A child that never starts or never prints it gives false.
    if (!child.Started() || !child.WaitForLineWith(line, 60s)) {
        return false;
    }
    child.Kill();
    // The child must be gone before its file is examined, or it could still be writing.
    return child.WaitFinished(30s).has_value();
}

// A finished recording of `seconds` seconds on a simulated clock.
std::string WriteRecording(const std::string& path, int seconds) {
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    // Room for every picture of these short recordings: two seconds make 16.
    options.queuedPictures = 512;
    auto writer = FrameWriter::Open(path, cv::Size(160, 120), 8, options);
    if (!writer) {
        return {};
    }
    for (int i = 0; i < seconds * 8; ++i) {
        clock.Set(i / 8.0);
        writer->Write(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(10 * (i % 20))));
    }
    clock.Set(seconds);
    writer->Close();
    return writer->Path();
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteRaw(const std::string& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Where the first video chunk of a recording begins.
size_t FirstFrameChunk(const std::string& bytes) {
    // The search starts at the list of frames, so the same four letters in the header cannot
    // match. If there is no such list, the result is npos, which the caller checks.
    return bytes.find("00dc", bytes.find("movi"));
}

uint32_t Le32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        // AVI sizes have their lowest byte first, so the loop starts with the last one: 10 02 00
        // 00 gives 0x210, or 528. Without the cast, a byte above 0x7F could turn negative and
        // spoil the higher bits. At least four bytes must follow the position.
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

// The bytes with the size field at `at` claiming 4 GiB.
std::string ClaimingEverything(std::string bytes, size_t at) {
    // Four bytes replace four, so all later positions stay valid and calls can be nested. The text
    // is a copy; the caller's own is unchanged.
    bytes.replace(at, 4, "\xff\xff\xff\xff");
    return bytes;
}

TEST(UnlistedRecordings, FilesNoRowNamesAreEnteredOldestFirstAndEmptyOnesGo) {
    TempDir dir;
    const std::string save = dir.Path();
    for (const char* folder : {"20130104", "20130105", "others"}) {
        ASSERT_TRUE(TempDir::MakeFolder(save + folder));
    }
    const std::string listed = save + "20130105/142233 #1.avi";
    const std::string lateYesterday = save + "20130104/235959 #1.avi";
    const std::string early = save + "20130105/010203 #2.avi";
    const std::string empty = save + "20130105/150000 #1.avi";
    const std::string recording = save + "20130105/160000 #1.avi";
    // The source lies beside the day folders, not in one, so the sweep does not enter it.
    const std::string frames = Bytes(WriteRecording(save + "source.avi", 1));
    for (const std::string& file : {listed, lateYesterday, early, recording}) {
        WriteRaw(file, frames);
    }
    WriteFileText(empty, "");
    WriteFileText(save + "20130105/notes.txt", "not a recording");
    WriteFileText(save + "others/x.avi", "not in a day folder");
    RecordStore records;
    const std::string db = save + "video.db";
    records.Open(db).Db().InsertRecording(listed);
    // This file has frames and no row, yet it must not be entered while it is marked as being
    // recorded.
    records.MarkRecording(recording, true);

    EXPECT_EQ(EnterUnlistedRecordings(records, db, save), 2);
    std::vector<std::string> rows;
    const auto listedRows = records.Open(db).Db().OldestRecordings(100);
    ASSERT_TRUE(listedRows.has_value());
    for (const RecordRow& row : *listedRows) {
        rows.push_back(row.filename);
    }
    // The row that existed keeps its place at the front. The two new ones follow by day and time,
    // the evening of the 4th before the morning of the 5th.
    EXPECT_EQ(rows, (std::vector<std::string>{listed, lateYesterday, early}));
    EXPECT_FALSE(PathExists(empty));
    EXPECT_TRUE(PathExists(save + "others/x.avi"));
    // Once entered, they are listed: a second start enters nothing.
    EXPECT_EQ(EnterUnlistedRecordings(records, db, save), 0);
}

TEST(UnlistedRecordings, AKilledRecordingIsEnteredWhenItHoldsAFrameAndRemovedWhenItHoldsNone) {
    TempDir dir;
    const std::string save = dir.Path();
    const std::string day = save + "20130105/";
    ASSERT_TRUE(TempDir::MakeFolder(day));
    // Killed about a second in: frames, but no index and no finished header.
    const std::string killedRecording = day + "140000 #1.avi";
    ASSERT_TRUE(RecordAndKill(killedRecording, {}, "recorded 1."));
    // Killed right after a segment began: its header and nothing else.
    const std::string killedAtStart = day + "150000 #1.avi";
    ASSERT_TRUE(RecordAndKill(killedAtStart, {"--no-picture"}, "opened"));
    // The file is not empty, so its removal below must rest on its content and not on a size of
    // zero.
    ASSERT_GT(std::filesystem::file_size(killedAtStart), 0u);
    ASSERT_EQ(ReadAviContent(killedAtStart), AviContent::kNoFrame);
    ASSERT_EQ(ReadAviContent(killedRecording), AviContent::kFrames);

    RecordStore records;
    const std::string db = save + "video.db";
    EXPECT_EQ(EnterUnlistedRecordings(records, db, save), 1);
    const auto rows = records.Open(db).Db().AllRecordings();
    ASSERT_TRUE(rows && rows->size() == 1u);
    EXPECT_EQ(rows->front().filename, killedRecording);
    EXPECT_FALSE(PathExists(killedAtStart));
    // What is entered plays.
    RecordingDecoder decoder;
    cv::Mat picture;
    double time = 0;
    // The killed recording has no index, so opening and seeking have to work from the frames
    // alone.
    ASSERT_TRUE(decoder.Open(killedRecording));
    EXPECT_TRUE(decoder.Seek(0.5, picture, time));
}

// Files of the day folder, each made from a real recording, and what the sweep makes of them.
TEST(UnlistedRecordings, AFrameCountsOnlyWhenItIsWholeAndNoClaimedSizeIsBelieved) {
    TempDir dir;
    const std::string save = dir.Path();
    const std::string day = save + "20130105/";
    ASSERT_TRUE(TempDir::MakeFolder(day));
    const std::string bytes = Bytes(WriteRecording(save + "source.avi", 2));
    const size_t movi = bytes.find("movi");
    const size_t frame = FirstFrameChunk(bytes);
    ASSERT_NE(movi, std::string::npos);
    ASSERT_NE(frame, std::string::npos);
    const std::string headerOnly = bytes.substr(0, movi + 4);
    // In a RIFF list the size stands directly before the list's type, so hdrl - 4 and movi - 4 are
    // size fields, and position 4 holds that of the whole file.
    const size_t hdrl = bytes.find("hdrl");
    struct Case {
        const char* name;
        std::string bytes;
        // A chunk is four letters, four bytes of size and then its data, so the first whole frame
        // ends at frame + 8 + size. Cutting at frame + 20 leaves 12 bytes of its data, which do
        // not count as a frame. The index is looked for from the end because the same letters
        // could occur by chance in picture data.
        AviContent content;
    } cases[] = {
        {"finished", bytes, AviContent::kFrames},
        {"no index", bytes.substr(0, bytes.rfind("idx1")), AviContent::kFrames},
        {"one whole frame", bytes.substr(0, frame + 8 + Le32At(bytes, frame + 4)),
         AviContent::kFrames},
        {"a header list claiming 4 GiB before frames", ClaimingEverything(bytes, hdrl - 4),
         AviContent::kFrames},
        {"header only", headerOnly, AviContent::kNoFrame},
        {"header only, its sizes claiming 4 GiB",
         ClaimingEverything(ClaimingEverything(headerOnly, 4), movi - 4), AviContent::kNoFrame},
        {"cut inside the header", bytes.substr(0, movi / 2), AviContent::kNoFrame},
        {"cut inside the first frame", bytes.substr(0, frame + 20), AviContent::kNoFrame},
        {"its first bytes only", bytes.substr(0, 6), AviContent::kNoFrame},
        {"not a recording", "notes about the camera", AviContent::kNotAvi},
    };
    RecordStore records;
    const std::string db = save + "video.db";
    std::vector<std::string> entered;
    int n = 0;
    for (const Case& c : cases) {
        // The names run from 100010 to 100019, so their order in time is the order of the cases,
        // and the rows can be compared with the list directly.
        const std::string path = day + "1000" + std::to_string(10 + n++) + " #1.avi";
        WriteRaw(path, c.bytes);
        EXPECT_EQ(ReadAviContent(path), c.content) << c.name;
        if (c.content == AviContent::kFrames) {
            entered.push_back(path);
        }
    }
    EXPECT_EQ(EnterUnlistedRecordings(records, db, save), static_cast<int>(entered.size()));
    const auto all = records.Open(db).Db().AllRecordings();
    ASSERT_TRUE(all.has_value());
    std::vector<std::string> rows;
    for (const RecordRow& row : *all) {
        rows.push_back(row.filename);
    }
    EXPECT_EQ(rows, entered);
    // Counting starts again so that the second loop builds the same names as the first.
    n = 0;
    for (const Case& c : cases) {
        const std::string path = day + "1000" + std::to_string(10 + n++) + " #1.avi";
        // Only a file without a frame goes; what is no AVI file is nobody's to delete.
        EXPECT_EQ(PathExists(path), c.content != AviContent::kNoFrame) << c.name;
    }
}

}  // namespace
