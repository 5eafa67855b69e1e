#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recordings/LibraryWorker.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingsLibrary.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WorkerGate.h"

namespace {

bool LogHas(const LogCapture& log, const std::string& text) {
    for (const std::string& line : log.Lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(LibraryWorkerTest, WorksOnItsOwnThreadAndAnswersOnTheAskersThread) {
    LibraryWorker worker;
    // An asker on the main thread, and one on a thread of its own with an event loop.
    QThread other;
    other.start();
    QObject here;
    QObject there;
    there.moveToThread(&other);

    struct Seen {
        std::thread::id worked;
        QThread* answered = nullptr;
    };
    std::mutex mutex;
    std::vector<std::pair<QObject*, Seen>> seen;
    for (QObject* asker : {&here, &there}) {
        ASSERT_TRUE(worker.Ask(
            asker, "a question", [] { return std::this_thread::get_id(); },
            [&, asker](std::thread::id worked) {
                std::lock_guard lock(mutex);
                seen.push_back({asker, Seen{worked, QThread::currentThread()}});
            }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 2;
    }));
    {
        std::lock_guard lock(mutex);
        for (const auto& [asker, s] : seen) {
            EXPECT_NE(s.worked, std::this_thread::get_id());
            EXPECT_EQ(s.answered, asker == &here ? QThread::currentThread() : &other);
        }
        EXPECT_EQ(seen[0].second.worked, seen[1].second.worked);  // one worker thread
    }
    other.quit();
    other.wait();
}

TEST(LibraryWorkerTest, AnAskerDestroyedBeforeItsAnswerGetsNothing) {
    // Gone before its work began, and gone after the answer was on its way.
    for (const bool afterWork : {false, true}) {
        SCOPED_TRACE(afterWork ? "after the work" : "before the work");
        LibraryWorker worker;
        WorkerGate blocker;
        ASSERT_TRUE(worker.Post("blocker", blocker.Job()));
        blocker.WaitRunning();
        auto asker = std::make_unique<QObject>();
        std::atomic<bool> worked{false};
        bool answered = false;
        ASSERT_TRUE(worker.Ask(
            asker.get(), "a question",
            [&] {
                worked.store(true);
                return std::string(1000, 'x');
            },
            [&](std::string) { answered = true; }));
        if (!afterWork) {
            asker.reset();
        }
        blocker.Release();
        if (afterWork) {
            // The answer is posted once the job after it is done (waited for without running
            // this thread's events); the asker goes before its thread gets to it.
            std::latch done(1);
            ASSERT_TRUE(worker.Post("mark", [&](std::stop_token) { done.count_down(); }));
            done.wait();
            asker.reset();
        }
        // A later question's answer comes after the earlier one would have.
        QObject witness;
        bool later = false;
        ASSERT_TRUE(worker.Ask(
            &witness, "a later question", [] { return 1; }, [&](int) { later = true; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return later; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(worked.load());
        EXPECT_FALSE(answered);
    }
}

TEST(LibraryWorkerTest, AFullQueueRefusesTheJobAndSaysSo) {
    LogCapture log;
    LibraryWorker worker(3);
    WorkerGate blocker;
    ASSERT_TRUE(worker.Post("blocker", blocker.Job()));
    blocker.WaitRunning();  // taken off the queue
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(worker.Post("queued", [&](std::stop_token) { ++ran; })) << i;
    }
    QObject asker;
    bool answered = false;
    EXPECT_FALSE(worker.Ask(
        &asker, "one too many", [] { return 1; }, [&](int) { answered = true; }));
    EXPECT_TRUE(LogHas(log, "one too many is refused"));

    blocker.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load() == 3; }));
    // Room again once the queue drains; the refused question is never answered.
    bool later = false;
    ASSERT_TRUE(worker.Ask(
        &asker, "room again", [] { return 1; }, [&](int) { later = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }));
    EXPECT_FALSE(answered);
}

TEST(LibraryWorkerTest, StoppingFinishesTheJobUnderWayAndDropsTheQueuedOnes) {
    LogCapture log;
    std::atomic<int> ran{0};
    WorkerGate blocker;
    {
        LibraryWorker worker;
        ASSERT_TRUE(worker.Post("blocker", blocker.Job()));
        blocker.WaitRunning();
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(worker.Post("queued", [&](std::stop_token) { ++ran; }));
        }
        // The job under way hears the stop; the destructor joins.
    }
    EXPECT_TRUE(blocker.Finished());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(LogHas(log, "5 pieces of database work not begun are dropped"));
}

class RecordingsLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TempDir::MakeFolder(m_dir.File("20261216")));
        RecordStore::Session db = m_store.Open(m_db);
        for (const char* name : {"080000 #1.avi", "090000 #1.avi"}) {
            const std::string path = m_dir.File(std::string("20261216/") + name);
            WriteFileText(path, "recording");
            m_paths.push_back(path);
            m_ids.push_back(*db.Db().InsertRecording(path));
        }
        ASSERT_TRUE(db.Db().InsertActivity({{m_ids[0], 0, 3.0, 0, 1.0}}));
    }

    std::vector<std::string> Listed() {
        std::vector<std::string> names;
        RecordStore::Session db = m_store.Open(m_db);
        for (const RecordRow& row : db.Db().AllRecordings().value_or(std::vector<RecordRow>{})) {
            names.push_back(row.filename);
        }
        return names;
    }

    TempDir m_dir;
    std::string m_db = m_dir.File("video.db");
    RecordStore m_store;
    std::vector<std::string> m_paths;
    std::vector<int64_t> m_ids;
};

TEST_F(RecordingsLibraryTest, ListsAndForgetsOnTheWorkerWhileTheAskerWaitsForNothing) {
    RecordingsLibrary library(m_store, m_db);
    QObject asker;
    // The connection is busy elsewhere: the questions wait on the worker, not here.
    std::optional<RecordStore::Session> held(m_store.Open(m_db));
    std::optional<std::vector<RecordRow>> rows;
    bool askedRows = false;
    ASSERT_TRUE(library.AskRecordings(&asker, [&](std::optional<std::vector<RecordRow>> r) {
        rows = std::move(r);
        askedRows = true;
    }));
    std::optional<ForgetResult> forgot;
    ASSERT_TRUE(library.Forget(&asker, m_ids[0], m_paths[0],
                               [&](ForgetResult result) { forgot = result; }));
    // An already missing file is forgotten all the same.
    ASSERT_EQ(::unlink(m_paths[1].c_str()), 0);
    std::optional<ForgetResult> forgotMissing;
    ASSERT_TRUE(library.Forget(&asker, m_ids[1], m_paths[1],
                               [&](ForgetResult result) { forgotMissing = result; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(askedRows);
    held.reset();

    ASSERT_TRUE(QTest::qWaitFor([&] { return forgotMissing.has_value(); }));
    ASSERT_TRUE(askedRows);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].filename, m_paths[0]);
    ASSERT_TRUE(forgot);
    EXPECT_EQ(forgot->failure, "");
    EXPECT_TRUE(forgot->forgotten);
    EXPECT_EQ(forgotMissing->failure, "");
    EXPECT_TRUE(forgotMissing->forgotten);
    EXPECT_FALSE(PathExists(m_paths[0]));
    EXPECT_TRUE(Listed().empty());
    RecordStore::Session db = m_store.Open(m_db);
    EXPECT_EQ(db.Db().Activity(m_ids[0])->size(), 0u);
}

TEST_F(RecordingsLibraryTest, ADeletionTheAskerLeftStillHappens) {
    RecordingsLibrary library(m_store, m_db);
    auto asker = std::make_unique<QObject>();
    bool answered = false;
    ASSERT_TRUE(
        library.Forget(asker.get(), m_ids[0], m_paths[0], [&](ForgetResult) { answered = true; }));
    asker.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listed().size() == 1; }));
    EXPECT_FALSE(PathExists(m_paths[0]));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST_F(RecordingsLibraryTest, RunOpensTheDatabaseOnTheWorkerAndSetsADamagedOneAside) {
    WriteFileText(m_dir.File("other.db"), std::string(4096, 'g'));
    RecordingsLibrary library(m_store, m_dir.File("other.db"));
    std::latch done(1);
    std::thread::id ranOn;
    ASSERT_TRUE(library.Run("opening", [&](RecordStore::Session& session) {
        ranOn = std::this_thread::get_id();
        EXPECT_TRUE(session.Db().AllRecordings().has_value());
        done.count_down();
    }));
    done.wait();
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_NE(m_store.SetAsideName().find("other.db.corrupt-"), std::string::npos);
}

}  // namespace
