/*
 * Checks what RecordStore does when the file at its database path cannot be read. A damaged file
 * must be moved aside under a timestamped name and replaced by a new database listing the
 * recordings found in the save folder, while a locked file or a read-only folder must not set that
 * off. The tests write the damage straight into the file while no session is open, then work
 * through new sessions and compare rows, files and the names passed to the set-aside callback.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "monitor/ActivityWriter.h"
#include "monitor/FrameWriter.h"
#include "monitor/Reclaim.h"
#include "recordings/RecordDb.h"
#include "support/ExternalTool.h"
#include "support/MonitorTestSupport.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"
#include "support/VideoReadBack.h"

namespace {

using namespace std::chrono_literals;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the whole content is in the file
// before anything opens it again.
void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The same seed gives the same bytes, so a test can make the expected content again instead of
// keeping it.
std::string Garbage(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

std::string Sqlite(const std::string& db, const std::string& sql) {
    const ToolResult r =
        RunTool("sqlite3", {QString::fromStdString(db), QString::fromStdString(sql)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// A short real recording.
void Record(const std::string& path) {
    // The fake clock puts the frames at 0, 0.125 and so on up to 0.875 s and the close at 1.0 s,
    // giving one second of video without waiting for it.
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    auto writer = FrameWriter::Open(path, cv::Size(160, 120), 8, options);
    ASSERT_TRUE(writer);
    for (int i = 0; i < 8; ++i) {
        clock.Set(i / 8.0);
        writer->Write(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(20 * i)));
    }
    clock.Set(1.0);
    writer->Close();
}

// A save folder of three recordings over two days, and the program's folder with video.db.
class DamagedRecordDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TempDir::MakeFolder(m_save + "20130103"));
        ASSERT_TRUE(TempDir::MakeFolder(m_save + "20130104"));
        for (const std::string& file : m_recordings) {
            Record(file);
        }
        m_store.SetSaveFolder(m_save);
        m_store.SetOnSetAside([this](const std::string& aside) { m_told.push_back(aside); });
    }

    // Opens a session of its own, which ends on return. A failed read gives an empty list, just as
    // an empty table does, so callers must know which of the two they expect.
    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        RecordStore::Session db = m_store.Open(m_db);
        if (const auto rows = db.Db().AllRecordings()) {
            for (const RecordRow& row : *rows) {
                names.push_back(row.filename);
            }
        }
        return names;
    }

    ReclaimContext Reclamation() {
        ReclaimContext context;
        context.records = &m_store;
        context.recordDbPath = m_db;
        return context;
    }

    ScopedFakeWall m_wall{LocalTime(2013, 1, 5, 14, 22, 33)};
    TempDir m_program;
    TempDir m_saveDir;
    std::string m_save = m_saveDir.Path();
    std::string m_db = m_program.File("video.db");
    // The suffix is the time m_wall is fixed at. The initialisers here build on one another, so
    // the order of the members matters.
    std::string m_aside = m_db + ".corrupt-20130105-142233";
    std::vector<std::string> m_recordings = {m_save + "20130103/080000 #1.avi",
                                             m_save + "20130104/090000 #1.avi",
                                             m_save + "20130104/100000 #2.avi"};
    RecordStore m_store;
    std::vector<std::string> m_told;
};

// A database of recordings whose table spans many pages, one of them then overwritten: the
// schema still reads, the recordings do not.
std::string DatabaseWithADamagedPage(const std::string& path) {
    Sqlite(path, std::string(kRecordDbSchema) + kActivitySchema +
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 2000) "
                     "INSERT INTO video(filename) SELECT printf('/old/%0200d.avi', i) FROM n;");
    // 2000 names of 209 characters take over 400 KB, so the range lies well inside the file. With
    // 4096-byte pages, offset 40960 skips the first ten and the next twenty are overwritten; the
    // file keeps its length.
    std::string bytes = Bytes(path);
    bytes.replace(4096 * 10, 4096 * 20, Garbage(4096 * 20, 3));
    return bytes;
}

struct Damage {
    const char* name;
    // Returns the damaged content. The path is for a case that first has to build a real database
    // there.
    std::string (*make)(const std::string& path);
    // Journal files of its own beside it. One beside a file SQLite takes for a database is
    // SQLite's to roll back; beside one that is none, it goes aside untouched.
    bool companions;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damage.
void PrintTo(const Damage& damage, std::ostream* os) {
    *os << damage.name;
}

class DamagedRecordDb : public DamagedRecordDbTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedRecordDb, IsSetAsideWithItsCompanionsAndTheNewOneListsEveryRecordingAgain) {
    const std::string damaged = GetParam().make(m_db);
    WriteRaw(m_db, damaged);
    if (GetParam().companions) {
        WriteRaw(m_db + "-journal", Garbage(512, 2));
        WriteRaw(m_db + "-wal", Garbage(700, 4));
    }

    // The first piece of work finds it: at once, or from what it cannot read.
    Rows();
    // The list before this one is dropped, because damage met in the middle of reading can leave
    // it empty.
    const std::vector<std::string> rows = Rows();
    EXPECT_EQ(rows, m_recordings);
    EXPECT_EQ(m_told, std::vector<std::string>{m_aside});
    EXPECT_EQ(m_store.SetAsideName(), m_aside);
    // Nothing of it is lost: kept as it was, beside the new one.
    EXPECT_TRUE(Bytes(m_aside) == damaged);
    if (GetParam().companions) {
        EXPECT_TRUE(Bytes(m_aside + "-journal") == Garbage(512, 2));
        EXPECT_TRUE(Bytes(m_aside + "-wal") == Garbage(700, 4));
        EXPECT_FALSE(PathExists(m_db + "-wal"));
    }
    EXPECT_FALSE(PathExists(m_db + "-journal"));
    EXPECT_EQ(Sqlite(m_db, "SELECT count(*) FROM video;"), "3\n");

    // Once replaced it stays replaced, and reclamation finds the oldest recording.
    EXPECT_EQ(Rows(), m_recordings);
    EXPECT_EQ(m_told.size(), 1u);
    EXPECT_EQ(ReclaimOldestRecording(Reclamation()), ReclaimOutcome::kDeleted);
    EXPECT_FALSE(PathExists(m_recordings[0]));
    EXPECT_EQ(Rows(), std::vector<std::string>(m_recordings.begin() + 1, m_recordings.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedRecordDb,
    ::testing::Values(
        Damage{"garbage_bytes", [](const std::string&) { return Garbage(64 * 1024, 1); }, true},
        Damage{"text", [](const std::string&) { return std::string("not a database\n"); }, true},
        Damage{"a_database_header_over_garbage",
               [](const std::string&) {
                   // The length of 16 takes in the literal's closing zero, which belongs to the
                   // header string SQLite looks for.
                   return std::string("SQLite format 3", 16) + Garbage(8192, 5);
               },
               false},
        Damage{"a_damaged_page_found_while_reading", &DatabaseWithADamagedPage, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DamagedRecordDbTest, RecordingsUnderWayKeepTheirRowsCamerasAndSecondsGoOnToThem) {
    const std::string live = m_save + "20130104/110000 #1.avi";
    Record(live);
    const RecordingSource camera{"车库", 0, 1357297200.0};
    int64_t before = 0;
    {
        RecordStore::Session db = m_store.Open(m_db);
        // Nine rows push the live recording to id 10. A new table counting from one would hand out
        // ids 1 to 4, which the id check below would catch.
        for (int i = 0; i < 9; ++i) {
            db.Db().InsertRecording("/gone/" + std::to_string(i) + ".avi");
        }
        m_store.MarkRecording(live, true);
        before = db.EnterRecording(live, &camera).value_or(0);
    }
    ASSERT_EQ(before, 10);
    // Overwritten while it runs.
    WriteRaw(m_db, Garbage(32 * 1024, 9));
    {
        // Both seconds carry the id from the lost database, yet must end up under the recording's
        // new row. The block destroys the writer before the rows are read.
        ActivityWriter seconds(m_store, m_db);
        seconds.Put({before, 0, 4.0, 1, 0.5});
        seconds.Put({before, 1, 6.0, 0, 2.5});
    }
    std::vector<std::string> expected = m_recordings;
    expected.push_back(live);
    EXPECT_EQ(Rows(), expected);
    RecordStore::Session db = m_store.Open(m_db);
    const auto all = db.Db().AllRecordings();
    ASSERT_TRUE(all && all->size() == 4u);
    // Every row of the new database has an id no earlier row had, so nothing meant for an
    // earlier row lands on a new one.
    for (const RecordRow& row : *all) {
        EXPECT_GT(row.id, before) << row.filename;
    }
    const int64_t now = all->back().id;
    // The overwritten file holds nothing of the old row, so the camera has to come from what the
    // store itself remembers.
    EXPECT_EQ(all->back().source, camera);
    ASSERT_TRUE(db.Db().Activity(now).has_value());
    EXPECT_EQ(db.Db().Activity(now)->size(), 2u);
    const std::optional<int64_t> next = db.EnterRecording(m_save + "20130104/120000 #1.avi");
    ASSERT_TRUE(next);
    EXPECT_GT(*next, now);
}

TEST_F(DamagedRecordDbTest, ABusyDatabaseOrAFolderThatCannotBeWrittenIsNotTakenForADamagedOne) {
    {
        RecordStore::Session db = m_store.Open(m_db);
        db.Db().InsertRecording(m_recordings[0]);
    }
    ToolSession holder("sqlite3", {m_db});
    ASSERT_TRUE(holder.Started());
    // The word is printed after the lock has been taken, so waiting for it proves that the other
    // process holds the database.
    ASSERT_TRUE(holder.Write("BEGIN EXCLUSIVE; SELECT 'locked';\n"));
    ASSERT_TRUE(holder.WaitForLineWith("locked", 30s));
    EXPECT_TRUE(Rows().empty());  // cannot be read just now
    ASSERT_TRUE(holder.Write("COMMIT;\n.quit\n"));
    holder.CloseInput();
    ASSERT_TRUE(holder.WaitFinished(30s));
    // One row and not three: a database rebuilt from the save folder would list all the recordings
    // there.
    EXPECT_EQ(Rows(), std::vector<std::string>{m_recordings[0]});
    EXPECT_TRUE(m_told.empty());
    EXPECT_FALSE(PathExists(m_aside));

    ScopedMount disk(ScopedMount::Kind::kTmpfs, 1);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no tmpfs: " << disk.Error();
    }
    const std::string db = disk.Root() + "/video.db";
    WriteRaw(db, Garbage(4096, 7));
    // The garbage is written before the remount; from here on the file can be neither renamed nor
    // replaced.
    ASSERT_EQ(RunTool("mount", {"-o", "remount,ro", QString::fromStdString(disk.Root())}).exitCode,
              0);
    RecordStore store;
    bool told = false;
    store.SetOnSetAside([&](const std::string&) { told = true; });
    // Repeated, so that a file which could not be set aside at first is not reported on a later
    // try either.
    for (int i = 0; i < 3; ++i) {
        RecordStore::Session session = store.Open(db);
        EXPECT_FALSE(session.Db().AllRecordings());
    }
    EXPECT_FALSE(told);
    EXPECT_TRUE(Bytes(db) == Garbage(4096, 7));
}

}  // namespace
