#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "monitor/RecordDb.h"
#include "support/ExternalTool.h"
#include "support/TempDir.h"

namespace {

std::string Sqlite(const std::string& db, const std::string& sql) {
    const ToolResult r =
        RunTool("sqlite3", {QString::fromStdString(db), QString::fromStdString(sql)});
    EXPECT_TRUE(r.finished) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

class RecordDbTest : public ::testing::Test {
  protected:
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
        const auto next = db.Db().OldestRecordings(5);
        ASSERT_TRUE(next);
        ASSERT_EQ(next->size(), 2u);
        EXPECT_EQ((*next)[0].filename, "b.avi");
    }
    EXPECT_EQ(Sqlite(m_path, "SELECT filename FROM video;"), "b.avi\nc.avi\n");
}

TEST_F(RecordDbTest, ExistingFileIsUsedAsItIsAndADeletedOneComesBack) {
    { m_store.Open(m_path).Db().InsertRecording("kept.avi"); }
    { m_store.Open(m_path).Db().InsertRecording("second.avi"); }
    EXPECT_EQ(Sqlite(m_path, "SELECT count(*) FROM video;"), "2\n");
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    { m_store.Open(m_path).Db().InsertRecording("after.avi"); }
    EXPECT_EQ(Sqlite(m_path, "SELECT filename FROM video;"), "after.avi\n");
}

TEST_F(RecordDbTest, AFileThatIsNoDatabaseIsLeftAloneAndNothingCrashes) {
    WriteFileText(m_path, "this is not a database, just text that happens to be here\n");
    {
        RecordStore::Session db = m_store.Open(m_path);
        EXPECT_FALSE(db.Db().InsertRecording("x.avi"));
        EXPECT_FALSE(db.Db().OldestRecording());
        EXPECT_FALSE(db.Db().DeleteRecording(1));
    }
    EXPECT_EQ(ReadFileText(m_path), "this is not a database, just text that happens to be here\n");
}

TEST_F(RecordDbTest, ConnectionRules) {
    CRecordDb db;
    EXPECT_FALSE(db.Exec("SELECT 1;"));  // no connection
    EXPECT_TRUE(db.Close());
    EXPECT_FALSE(db.Open(m_dir.Path() + std::string(1100, 'x')));
    EXPECT_EQ(db.m_pDb, nullptr);
    EXPECT_FALSE(db.Open(m_dir.File("missing-folder/video.db")));
    ASSERT_TRUE(db.Open(m_path));
    sqlite3* first = db.m_pDb;
    EXPECT_TRUE(db.Open(m_dir.File("other.db")));  // already open: unchanged
    EXPECT_EQ(db.m_pDb, first);
    EXPECT_FALSE(db.Exec("not sql at all"));
    EXPECT_TRUE(db.Close());
    EXPECT_EQ(db.m_pDb, nullptr);
}

TEST_F(RecordDbTest, OneUserAtATime) {
    // Many threads entering rows at once each open, insert and close; none may close the
    // connection under another.
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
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

TEST_F(RecordDbTest, RecordingFilesAreKnownByNameAndByFile) {
    const std::string live = m_dir.File("live.avi");
    WriteFileText(live, "x");
    ASSERT_EQ(::symlink(live.c_str(), m_dir.File("alias.avi").c_str()), 0);
    m_store.MarkRecording(live, true);
    EXPECT_TRUE(m_store.IsRecording(live));
    EXPECT_TRUE(m_store.IsRecording(m_dir.File("alias.avi")));
    EXPECT_TRUE(m_store.IsRecording(m_dir.Path() + "./live.avi"));
    EXPECT_FALSE(m_store.IsRecording(m_dir.File("other.avi")));
    m_store.MarkRecording(live, false);
    EXPECT_FALSE(m_store.IsRecording(live));
    EXPECT_EQ(m_store.RecordingCount(), 0u);
}

}  // namespace
