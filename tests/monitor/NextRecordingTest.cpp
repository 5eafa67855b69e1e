#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "camera/YuvFrame.h"
#include "monitor/NextRecording.h"
#include "recordings/RecordDb.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

constexpr int kFps = 8;
const cv::Size kSize(160, 120);

RecordingRequest Request(const std::string& path) {
    return RecordingRequest{path, std::string(), kSize, kFps, RecordingSource{"Door", 0, 0.0}};
}

YuvFrame GreyPicture() {
    YuvFrame picture;
    EXPECT_TRUE(picture.Allocate(kSize, ChromaLayout::k420, false));
    picture.Y().setTo(cv::Scalar(120));
    picture.U().setTo(cv::Scalar(128));
    picture.V().setTo(cv::Scalar(128));
    return picture;
}

std::vector<std::string> RowNames(RecordStore& store, const std::string& db) {
    std::vector<std::string> names;
    RecordStore::Session session = store.Open(db);
    for (const RecordRow& row :
         session.Db().OldestRecordings(10).value_or(std::vector<RecordRow>{})) {
        names.push_back(row.filename);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A recording kept for a stretch (its segment began and ended, or the run stopped, before its
// file was made) is made and finished though its thread had not begun it: whether the next one
// is asked for at once or the thread ends right after. A camera's file is never lost. The
// thread is held up meanwhile by the database, which somebody else holds while the row of an
// earlier file waits for it.
TEST(NextRecordingTest, AKeptRecordingNotYetBegunIsMadeWhateverComesNext) {
    struct Case {
        const char* then;
        std::chrono::seconds length;
        bool nextAskedAtOnce;
    };
    for (const Case& c :
         {Case{"the next one asked for at once", 2s, true}, Case{"the thread ending", 1s, false}}) {
        SCOPED_TRACE(c.then);
        TempDir dir;
        const std::string db = dir.File("video.db");
        RecordStore store;
        store.Open(db);  // the tables
        const auto begin = std::chrono::steady_clock::now();
        {
            NextRecording next(&store, db, 2s);
            std::optional<RecordStore::Session> held(store.Open(db));
            next.Prepare(Request(dir.File("early.avi")));
            ASSERT_TRUE(QTest::qWaitFor([&] { return PathExists(dir.File("early.avi")); }));
            next.Prepare(Request(dir.File("kept.avi")));
            next.Keep(dir.File("kept.avi"), begin, begin + c.length, GreyPicture());
            if (c.nextAskedAtOnce) {
                next.Prepare(Request(dir.File("next.avi")));
            }
            held.reset();
            if (c.nextAskedAtOnce) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return next.Take(dir.File("next.avi")).has_value(); }, 10000));
            }
        }
        // The stretch shows its picture for its whole length; the file nobody wanted went again.
        EXPECT_EQ(DecodeFrames(dir.File("kept.avi")).size(),
                  static_cast<size_t>(c.length.count()) * kFps);
        EXPECT_FALSE(PathExists(dir.File("early.avi")));
        std::vector<std::string> rows = {dir.File("kept.avi")};
        if (c.nextAskedAtOnce) {
            rows.push_back(dir.File("next.avi"));
        }
        EXPECT_EQ(RowNames(store, db), rows);
    }
}

}  // namespace
