#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <QCoreApplication>

#include "platform/WorkerThread.h"
#include "shell/DeleteFileThread.h"
#include "support/TempDir.h"
#include "ui/WardenDlg.h"

using namespace std::chrono_literals;

namespace {

// Retries come quickly here; the program waits a second.
constexpr std::chrono::milliseconds kRetry(20);

// Waits (bounded) until the condition holds.
template <typename Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

}  // namespace

TEST(DeleteWorker, EndsAtOnceForMissingOrEmptyPath) {
    TempDir dir;
    EXPECT_EQ(DeleteFileThread(dir.File("absent.avi"), {}), 0u);
    EXPECT_EQ(DeleteFileThread("", {}), 0u);
}

TEST(DeleteWorker, DeletesFileWithSpacesInName) {
    TempDir dir;
    const std::string path = dir.File("142233 #1.avi");
    WriteFileText(path, "x");
    EXPECT_EQ(DeleteFileThread(path, {}), 0u);
    EXPECT_FALSE(PathExists(path));
}

TEST(DeleteWorker, RetriesUntilTheFileCanBeDeleted) {
    TempDir dir;
    const std::string path = dir.File("busy.avi");
    // A folder in the file's place cannot be deleted as a file: the worker keeps trying.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    auto worker = platform::StartWorkerThread(
        [path](std::stop_token token) { return DeleteFileThread(path, token, kRetry); });
    std::this_thread::sleep_for(5 * kRetry);  // a few retries
    EXPECT_TRUE(worker->IsRunning());
    EXPECT_TRUE(PathExists(path));

    // Now it becomes an ordinary file, which the next retry removes. The two swap places in
    // one step, so the worker never sees the name free.
    const std::string file = dir.File("ready.avi");
    WriteFileText(file, "recording");
    ASSERT_EQ(::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE), 0)
        << std::strerror(errno);
    ASSERT_TRUE(Eventually([&] { return !worker->IsRunning(); }));
    EXPECT_EQ(worker->ExitCode(), std::optional<unsigned>(0u));
    EXPECT_FALSE(PathExists(path));
}

TEST(DeleteWorker, StopsWhenAskedWhileRetrying) {
    TempDir dir;
    const std::string path = dir.File("folder");
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    auto worker = platform::StartWorkerThread(
        [path](std::stop_token token) { return DeleteFileThread(path, token, kRetry); });
    EXPECT_TRUE(worker->IsRunning());
    worker->Join();  // must not hang although the folder can never be deleted as a file
    EXPECT_FALSE(worker->IsRunning());
    EXPECT_TRUE(PathExists(path));
}

TEST(DeleteWorker, MainWindowStartsItForTheDeleteForm) {
    TempDir dir;
    const std::string path = dir.File("old recording.avi");
    WriteFileText(path, "x");
    {
        CWardenDlg dlg({"Warden", "DELETE", path});
        EXPECT_EQ(dlg.m_bAutoStart, 0);
        EXPECT_TRUE(Eventually([&] { return !PathExists(path); }));
    }
    CWardenDlg autoDlg({"Warden", "/auto"});
    EXPECT_EQ(autoDlg.m_bAutoStart, 1);
    CWardenDlg folderDlg({"Warden", "delete", dir.Path()});  // a folder: no crash, no hang
    EXPECT_EQ(folderDlg.m_bAutoStart, 0);
}
