/*
 * Checks the recordings database from two sides: rows are written and changed through RecordStore
 * sessions, then read back with the separate sqlite3 shell, so that a mistake shared by the
 * store's own writing and reading cannot hide. The fixture gives each test its own temporary
 * folder and store. Sessions mostly live in an inner block or a temporary, which ends them before
 * the shell opens the same file. A parameterised suite opens databases made by hand and checks
 * that missing tables and columns appear while old rows stay. One test uses CRecordDb directly for
 * the rules of a single connection.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <thread>

#include "recordings/RecordDb.h"
#include "support/ExternalTool.h"
#include "support/TempDir.h"

namespace {

// The expectations in here do not stop the test: if the shell cannot run or reports an SQL error,
// the failure carries its error text and the caller still compares whatever was printed.
std::string Sqlite(const std::string& db, const std::string& sql) {
    const ToolResult r =
        RunTool("sqlite3", {QString::fromStdString(db), QString::fromStdString(sql)});
    EXPECT_TRUE(r.finished) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

class RecordDbTest : public ::testing::Test {
  protected:
    // m_path is built from m_dir, so the folder must be declared first. Destruction runs the other
    // way round, so the store goes before its folder.
    TempDir m_dir;
    std::string m_path = m_dir.File("video.db");
    RecordStore m_store;
};

TEST_F(RecordDbTest, NewFileGetsTheSchemaAndTheShellReadsIt) {
    {
        RecordStore::Session db = m_store.Open(m_path);
        EXPECT_TRUE(db.Db().InsertRecording("/save/20130105/142233 #1.avi"));
        EXPECT_TRUE(db.Db().InsertRecording("/save/it's \"quoted\"; DROP TABLE video;--.avi"));
    }
    EXPECT_EQ(Sqlite(m_path, ".schema video"),
              "CREATE TABLE video (\tid INTEGER PRIMARY KEY,\tfilename TEXT,\ttm\tTIMESTAMP "
              "DEFAULT CURRENT_TIMESTAMP );\nCREATE INDEX indexfn on video(filename);\n");
    // The quotes, the semicolon and the dashes come back as plain text and the table still exists:
    // a file name reaches SQLite as data, not as part of the statement.
    EXPECT_EQ(Sqlite(m_path, "SELECT id, filename FROM video ORDER BY id;"),
              "1|/save/20130105/142233 #1.avi\n"
              "2|/save/it's \"quoted\"; DROP TABLE video;--.avi\n");
    // SQLite fills the time stamp itself.
    EXPECT_EQ(Sqlite(m_path, "SELECT count(*) FROM video WHERE tm IS NOT NULL;"), "2\n");
}

TEST_F(RecordDbTest, OldestFirstAndDeleteByBoundId) {
    {
        RecordStore::Session db = m_store.Open(m_path);
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) {
            db.Db().InsertRecording(name);
        }
        const auto oldest = db.Db().OldestRecording();
        ASSERT_TRUE(oldest);
        EXPECT_EQ(oldest->filename, "a.avi");
        EXPECT_TRUE(db.Db().DeleteRecording(oldest->id));
        // Asking for more rows than there are is no failure: with a.avi gone, a limit of 5 gives
        // the two that are left.
        const auto next = db.Db().OldestRecordings(5);
        ASSERT_TRUE(next);
        ASSERT_EQ(next->size(), 2u);
        EXPECT_EQ((*next)[0].filename, "b.avi");
    }
    // No ORDER BY is needed: b.avi comes before c.avi both in the order of entry and in the order
    // of the index on filename.
    EXPECT_EQ(Sqlite(m_path, "SELECT filename FROM video;"), "b.avi\nc.avi\n");
}

TEST_F(RecordDbTest, ExistingFileIsUsedAsItIsAndADeletedOneComesBack) {
    { m_store.Open(m_path).Db().InsertRecording("kept.avi"); }
    { m_store.Open(m_path).Db().InsertRecording("second.avi"); }
    EXPECT_EQ(Sqlite(m_path, "SELECT count(*) FROM video;"), "2\n");
    // The sessions above were temporaries that ended with their statements, so none is open when
    // the file goes. The next Open has to create the file and its schema again, or the insert
    // would find no table.
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    { m_store.Open(m_path).Db().InsertRecording("after.avi"); }
    EXPECT_EQ(Sqlite(m_path, "SELECT filename FROM video;"), "after.avi\n");
}

TEST_F(RecordDbTest, ConnectionRules) {
    CRecordDb db;
    EXPECT_FALSE(db.Exec("SELECT 1;"));  // no connection
    EXPECT_TRUE(db.Close());
    EXPECT_FALSE(db.Open(m_dir.Path() + std::string(1100, 'x')));
    // sqlite3_open can hand out a handle even when it fails. After a failed Open the member must
    // be null, so that no later call takes it for a connection.
    EXPECT_EQ(db.m_pDb, nullptr);
    // SQLite creates a missing file, but not a missing folder.
    EXPECT_FALSE(db.Open(m_dir.File("missing-folder/video.db")));
    ASSERT_TRUE(db.Open(m_path));
    sqlite3* first = db.m_pDb;
    EXPECT_TRUE(db.Open(m_dir.File("other.db")));  // already open: unchanged
    EXPECT_EQ(db.m_pDb, first);
    // A statement that fails does not end the connection, so the Close that follows still has one
    // to release.
    EXPECT_FALSE(db.Exec("not sql at all"));
    EXPECT_TRUE(db.Close());
    EXPECT_EQ(db.m_pDb, nullptr);
}

TEST_F(RecordDbTest, OneUserAtATime) {
    // Many threads entering rows at once each open, insert and close; none may close the
    // connection under another.
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop variable changes while the threads run. The
        // rest is captured by reference and stays valid until the joins below.
        users.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The session lasts for one round only, which lets the other threads in between
                // two inserts. Four threads with 25 rows each make the 100 counted at the end.
                RecordStore::Session db = m_store.Open(m_path);
                EXPECT_TRUE(db.Db().InsertRecording(std::to_string(t) + "-" + std::to_string(i)));
            }
        });
    }
    for (auto& u : users) {
        u.join();
    }
    EXPECT_EQ(Sqlite(m_path, "SELECT count(*) FROM video;"), "100\n");
}

TEST_F(RecordDbTest, NewRowsGiveTheirIdsAndARecordingGoesWithItsActivityAndItsCamera) {
    RecordStore::Session db = m_store.Open(m_path);
    // A quarter of a second is exact in a double, so the start time can be compared with plain
    // equality once it has been through the database.
    const RecordingSource entrance{"门口 'A'; DROP TABLE video;--", 2, 1765880000.25};
    const auto first = db.Db().InsertRecording("a.avi", &entrance);
    const auto second = db.Db().InsertRecording("b.avi");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*second, *first + 1);
    // Four seconds go in with one call, and the one for an unknown recording does not make it
    // fail. That second is dropped: the query further down lists the whole activity table and
    // shows no id of second + 40.
    EXPECT_TRUE(db.Db().InsertActivity({{*first, 0, 1.5, 0, 0.25},
                                        {*first, 1, 20.25, 2, 12.5},
                                        {*second, 0, 3.0, 1, std::nullopt},
                                        {*second + 40, 0, 9.0, 9, 1.0}}));  // no such recording
    // A second entered again is replaced, not doubled.
    EXPECT_TRUE(db.Db().InsertActivity({{*first, 1, 21.0, 1, 14.0}}));
    const auto kept = db.Db().Activity(*first);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept,
              (std::vector<ActivitySecond>{{*first, 0, 1.5, 0, 0.25}, {*first, 1, 21.0, 1, 14.0}}));
    const auto both = db.Db().ActivityOf({*first, *second});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->at(*first), *kept);
    // A share that was not measured comes back as none, not as 0, which would mean that nothing
    // changed.
    EXPECT_EQ(both->at(*second), (std::vector<ActivitySecond>{{*second, 0, 3.0, 1, std::nullopt}}));

    // The camera comes back with the row; a row entered without one has none.
    const auto rows = db.Db().AllRecordings();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].source, entrance);
    EXPECT_EQ((*rows)[1].source, std::nullopt);

    EXPECT_TRUE(db.Db().DeleteRecording(*first));
    // The session is still open here, so the shell sees the deletion only because it is already
    // committed. The empty field after the last bar is the NULL share of the second recording.
    EXPECT_EQ(Sqlite(m_path, "SELECT video_id, second, motion, faces, changed FROM activity;"),
              std::to_string(*second) + "|0|3.0|1|\n");
    EXPECT_EQ(Sqlite(m_path, "SELECT filename FROM video;"), "b.avi\n");
    // Only the first recording was entered with a camera, so its row was the only one here and
    // must go with it.
    EXPECT_EQ(Sqlite(m_path, "SELECT count(*) FROM recording;"), "0\n");
}

// Databases made before table activity existed, or by hand, gain what they lack.
struct OldDatabaseCase {
    const char* name;
    const char* made;      // what sqlite3 ran to make the file; "" for an empty file
    const char* rows;      // the video rows expected afterwards
    const char* activity;  // the activity rows expected afterwards (motion|changed)
};

// Without this, GoogleTest would describe a failing case by the raw bytes of its pointers.
void PrintTo(const OldDatabaseCase& c, std::ostream* os) {
    *os << c.name;
}

class OldRecordDb : public ::testing::TestWithParam<OldDatabaseCase> {};

TEST_P(OldRecordDb, GainsTheTablesItLacksAndKeepsItsRows) {
    const OldDatabaseCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("video.db");
    if (*c.made == '\0') {
        WriteFileText(path, "");
    } else {
        Sqlite(path, c.made);
    }
    RecordStore store;
    const RecordingSource camera{"测试图案", 0, 1765880000.0};
    {
        RecordStore::Session db = store.Open(path);
        const auto id = db.Db().InsertRecording("new.avi", &camera);
        ASSERT_TRUE(id);
        EXPECT_TRUE(db.Db().InsertActivity({{*id, 0, 2.0, 0, 3.5}}));
    }
    EXPECT_EQ(Sqlite(path, ".schema video"),
              "CREATE TABLE video (\tid INTEGER PRIMARY KEY,\tfilename TEXT,\ttm\tTIMESTAMP "
              "DEFAULT CURRENT_TIMESTAMP );\nCREATE INDEX indexfn on video(filename);\n");
    // A table made without the changed column must end up with the same text as a new one, the
    // column standing before the PRIMARY KEY clause.
    EXPECT_EQ(Sqlite(path, ".schema activity"),
              "CREATE TABLE activity(video_id INTEGER NOT NULL, second INTEGER NOT NULL, motion "
              "REAL NOT NULL, faces INTEGER NOT NULL, changed REAL, PRIMARY KEY(video_id, "
              "second));\n");
    EXPECT_EQ(Sqlite(path, "SELECT filename FROM video ORDER BY id;"), c.rows);
    // The old recording has the lower id, so its row comes first: 6.5 with an empty share, then
    // the new 2.0 with 3.5.
    EXPECT_EQ(Sqlite(path, "SELECT motion, changed FROM activity ORDER BY video_id;"), c.activity);
    EXPECT_EQ(Sqlite(path, "SELECT camera, device FROM recording;"), "测试图案|0\n");
    // What an older version measured reads back as it was: the share it never knew is none.
    RecordStore::Session db = store.Open(path);
    const auto all = db.Db().AllRecordings();
    ASSERT_TRUE(all);
    for (const RecordRow& row : *all) {
        const auto seconds = db.Db().Activity(row.id);
        // A recording without any activity, such as old1.avi in with_recordings, gives an empty
        // list here and not a failure.
        ASSERT_TRUE(seconds);
        for (const ActivitySecond& s : *seconds) {
            EXPECT_EQ(s.changed.has_value(), row.filename == "new.avi") << row.filename;
        }
    }
}

// The last case holds one row of four values, (1, 0, 6.5, 1), for old1.avi, which got id 1;
// new.avi then becomes id 2. The case names become parts of test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, OldRecordDb,
    ::testing::Values(
        OldDatabaseCase{"empty_file", "", "new.avi\n", "2.0|3.5\n"},
        OldDatabaseCase{"made_by_a_query", "SELECT 1;", "new.avi\n", "2.0|3.5\n"},
        OldDatabaseCase{"with_recordings",
                        "CREATE TABLE video (\tid INTEGER PRIMARY KEY,\tfilename TEXT,\ttm\t"
                        "TIMESTAMP DEFAULT CURRENT_TIMESTAMP );create index indexfn on "
                        "video(filename);INSERT INTO video(filename) VALUES('old1.avi'),"
                        "('old2.avi');",
                        "old1.avi\nold2.avi\nnew.avi\n", "2.0|3.5\n"},
        OldDatabaseCase{"with_activity_measured_frame_to_frame",
                        "CREATE TABLE video (\tid INTEGER PRIMARY KEY,\tfilename TEXT,\ttm\t"
                        "TIMESTAMP DEFAULT CURRENT_TIMESTAMP );create index indexfn on "
                        "video(filename);INSERT INTO video(filename) VALUES('old1.avi');"
                        "CREATE TABLE activity(video_id INTEGER NOT NULL, second INTEGER NOT "
                        "NULL, motion REAL NOT NULL, faces INTEGER NOT NULL, PRIMARY "
                        "KEY(video_id, second));INSERT INTO activity VALUES(1,0,6.5,1);",
                        "old1.avi\nnew.avi\n", "6.5|\n2.0|3.5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordDbTest, RecordingFilesAreKnownByNameAndByFile) {
    const std::string live = m_dir.File("live.avi");
    WriteFileText(live, "x");
    ASSERT_EQ(::symlink(live.c_str(), m_dir.File("alias.avi").c_str()), 0);
    m_store.MarkRecording(live, true);
    EXPECT_TRUE(m_store.IsRecording(live));
    // A symbolic link has another name but leads to the same file, so it counts as being recorded
    // too, as does another spelling of the path.
    EXPECT_TRUE(m_store.IsRecording(m_dir.File("alias.avi")));
    EXPECT_TRUE(m_store.IsRecording(m_dir.Path() + "./live.avi"));
    EXPECT_FALSE(m_store.IsRecording(m_dir.File("other.avi")));
    m_store.MarkRecording(live, false);
    EXPECT_FALSE(m_store.IsRecording(live));
    EXPECT_EQ(m_store.RecordingCount(), 0u);
}

}  // namespace
