#include <gtest/gtest.h>

#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>

#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "monitor/FrameWriter.h"
#include "platform/DesktopOpen.h"
#include "platform/MessageBox.h"
#include "recordings/LibraryWorker.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingLimits.h"
#include "support/HeldDatabase.h"
#include "support/HostileRecordings.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/VideoReadBack.h"
#include "support/WorkerGate.h"
#include "ui/ActivityStrip.h"
#include "ui/PictureTooLarge.h"
#include "ui/RecordingPlayer.h"
#include "ui/RecordingsDlg.h"

namespace {

const cv::Size kSize(320, 240);
constexpr int kSeconds = 10;

// Each second of the recording has a colour of its own and its number in a bar.
cv::Mat SecondPicture(int second) {
    static const cv::Scalar kColours[kSeconds] = {
        {0, 0, 255},   {0, 255, 0},     {255, 0, 0},  {0, 255, 255},   {255, 0, 255},
        {255, 255, 0}, {255, 255, 255}, {40, 40, 40}, {128, 128, 128}, {0, 128, 255}};
    cv::Mat picture(kSize, CV_8UC3, kColours[second % kSeconds]);
    cv::rectangle(picture, cv::Rect(20 + 25 * second, 100, 20, 40), cv::Scalar::all(0), cv::FILLED);
    return picture;
}

// A recording of kSeconds seconds at 8 frames a second, written on a simulated clock.
std::string WriteRecording(const std::string& path) {
    FakeClock clock;
    FrameWriterOptions options;
    options.clock = clock.Function();
    options.queuedPictures = 512;
    auto writer = FrameWriter::Open(path, kSize, 8, options);
    if (!writer) {
        return {};
    }
    for (int i = 0; i < kSeconds * 8; ++i) {
        clock.Set(i / 8.0);
        writer->Write(SecondPicture(i / 8));
    }
    clock.Set(kSeconds);
    writer->Close();
    return writer->Path();
}

cv::Mat ToMat(const QImage& image) {
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    return cv::Mat(bgr.height(), bgr.width(), CV_8UC3, const_cast<uchar*>(bgr.bits()),
                   static_cast<size_t>(bgr.bytesPerLine()))
        .clone();
}

class RecordingsDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(TempDir::MakeFolder(m_dir.File("20261215")));
        ASSERT_TRUE(TempDir::MakeFolder(m_dir.File("20261216")));
        m_newest = WriteRecording(m_dir.File("20261216/143000 #1.avi"));
        m_older = WriteRecording(m_dir.File("20261215/080000 #2.avi"));
        ASSERT_FALSE(m_newest.empty());
        ASSERT_FALSE(m_older.empty());
        RecordStore::Session db = m_store.Open(m_db);
        m_olderId = *db.Db().InsertRecording(m_older);
        m_newestId = *db.Db().InsertRecording(m_newest);
        // Something moved from 6 s to 8 s, and a face showed at 2 s.
        std::vector<ActivitySecond> seconds;
        for (int s = 0; s < kSeconds; ++s) {
            seconds.push_back({m_newestId, s, s >= 6 && s < 8 ? 12.0 : 0.2, s == 2 ? 1 : 0});
        }
        ASSERT_TRUE(db.Db().InsertActivity(seconds));
        platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
            std::lock_guard lock(m_mutex);
            m_boxes.push_back(r.text);
            return m_answer;
        });
        platform::SetDesktopOpener([this](const std::string& target) {
            std::lock_guard lock(m_mutex);
            m_opened.push_back(target);
            return true;
        });
    }

    void TearDown() override {
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDesktopOpener(nullptr);
    }

    // Waits until the window lists what its last Reload read on the library's worker.
    static bool WaitListed(CRecordingsDlg& dlg) {
        return QTest::qWaitFor([&] { return dlg.Listed(); }, 20000);
    }

    // Waits until the window has the details of the recording.
    bool WaitForDetails(CRecordingsDlg& dlg, int64_t id) {
        return QTest::qWaitFor([&] { return dlg.Details(id) != nullptr; }, 20000);
    }

    TempDir m_dir;
    std::string m_db = m_dir.File("video.db");
    RecordStore m_store;
    std::string m_newest;
    std::string m_older;
    int64_t m_newestId = 0;
    int64_t m_olderId = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_boxes;
    std::vector<std::string> m_opened;
    int m_answer = platform::kIdYes;
};

TEST_F(RecordingsDlgTest, ListsTheDaysNewestFirstWithARowPerRecordingAndItsDetails) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(WaitListed(dlg));
    EXPECT_EQ(dlg.windowTitle(), "录像回放");
    ASSERT_EQ(dlg.Days()->count(), 2);
    EXPECT_EQ(dlg.Days()->item(0)->text(), "2026-12-16  (1)");
    EXPECT_EQ(dlg.Days()->item(1)->text(), "2026-12-15  (1)");
    QTableWidget* table = dlg.Table();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "#1");
    EXPECT_EQ(table->item(0, 2)->text(), "14:30:00");

    ASSERT_TRUE(WaitForDetails(dlg, m_newestId));
    const RecordingDetails* details = dlg.Details(m_newestId);
    EXPECT_NEAR(details->duration, kSeconds, 0.2);
    EXPECT_FALSE(details->thumbnail.isNull());
    ASSERT_TRUE(details->track);
    EXPECT_EQ(details->track->Seconds(), kSeconds);
    EXPECT_EQ(details->track->FacesAt(2), 1);
    EXPECT_EQ(table->item(0, 3)->text(), "00:00:10");
    EXPECT_FALSE(table->item(0, 0)->data(Qt::DecorationRole).isNull());
    // The thumbnail is kept beside the database for the next time.
    EXPECT_FALSE(QDir(QString::fromStdString(m_dir.File("video-thumbs")))
                     .entryList({QStringLiteral("*.jpg")})
                     .isEmpty());

    dlg.Days()->setCurrentRow(1);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "#2");
    EXPECT_EQ(table->item(0, 2)->text(), "08:00:00");

    dlg.ShowRowInFolder(0);
    EXPECT_EQ(m_opened, std::vector<std::string>{m_dir.File("20261215/")});
}

TEST_F(RecordingsDlgTest, ThePlayerSeeksToASecondAndShowsThatSecondsPicture) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(WaitListed(dlg));
    RecordingPlayer* player = dlg.Player();
    dlg.PlayRecording(0, 0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->ShownImage().isNull(); }, 20000));
    const std::vector<cv::Mat> frames = DecodeFrames(m_newest);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kSeconds * 8));
    EXPECT_LT(PictureDifference(ToMat(player->ShownImage()), frames[0]), 2.0);

    for (int second : {5, 2, 9}) {
        player->SeekTo(second);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return std::abs(player->ShownTime() - second) < 1e-6; }, 20000))
            << "second " << second;
        const cv::Mat shown = ToMat(player->ShownImage());
        EXPECT_LT(PictureDifference(shown, frames[static_cast<size_t>(second) * 8]), 2.0) << second;
        EXPECT_GT(PictureDifference(shown, frames[static_cast<size_t>(second - 1) * 8]), 20.0)
            << second;
    }
    // A frame back and a frame forward.
    player->Step(-1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(player->ShownTime() - 8.875) < 1e-6; }, 20000));
    EXPECT_LT(PictureDifference(ToMat(player->ShownImage()), frames[71]), 2.0);
    player->Step(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player->ShownTime() - 9.0) < 1e-6; }, 20000));

    // Events: the movement from 6 s (rows of an older version, measured frame to frame); the
    // face at 2 s is a property of a second, not an event of its own.
    ASSERT_TRUE(WaitForDetails(dlg, m_newestId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Events().empty(); }, 20000));
    player->SeekTo(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->ShownTime() == 0; }, 20000));
    EXPECT_TRUE(dlg.JumpToEvent(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->ShownTime() == 6; }, 20000));
    EXPECT_FALSE(dlg.JumpToEvent(1));
    EXPECT_TRUE(dlg.JumpToEvent(-1) == false);  // at its start: none before
    // Asked for, a face makes an event of its second.
    player->SetFacesAreEvents(true);
    EXPECT_TRUE(dlg.JumpToEvent(-1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->ShownTime() == 2; }, 20000));

    // Playing at 16 times runs to the end and stops there.
    player->SeekTo(0);
    dlg.findChild<QComboBox*>()->setCurrentIndex(4);
    player->SetPlaying(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !player->IsPlaying() &&
                   std::abs(player->ShownTime() - (kSeconds - 0.125)) < 1e-6;
        },
        20000));
}

TEST_F(RecordingsDlgTest, DeletesAfterAskingButNeverTheFileBeingRecorded) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(WaitListed(dlg));
    ASSERT_EQ(dlg.Table()->rowCount(), 1);
    m_store.MarkRecording(m_newest, true);
    dlg.DeleteRow(0);
    EXPECT_TRUE(PathExists(m_newest));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], "该录像正在录制中，不能删除。");
    m_store.MarkRecording(m_newest, false);

    m_answer = platform::kIdNo;
    dlg.DeleteRow(0);
    EXPECT_TRUE(PathExists(m_newest));
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_NE(m_boxes[1].find("143000 #1.avi"), std::string::npos);

    m_answer = platform::kIdYes;
    dlg.DeleteRow(0);
    // Deleted on a thread of its own; the list is read again when it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Days()->count() == 1; }));
    EXPECT_FALSE(PathExists(m_newest));
    EXPECT_TRUE(PathExists(m_older));
    {
        RecordStore::Session db = m_store.Open(m_db);
        EXPECT_EQ(db.Db().Activity(m_newestId)->size(), 0u);
        ASSERT_EQ(db.Db().AllRecordings()->size(), 1u);
    }
    // The day is gone from the list; the other is shown.
    ASSERT_EQ(dlg.Days()->count(), 1);
    EXPECT_EQ(dlg.Table()->item(0, 1)->text(), "#2");
}

TEST_F(RecordingsDlgTest, AnEmptyDatabaseListsNothingAndAMissingFileSaysSo) {
    TempDir other;
    RecordStore store;
    {
        CRecordingsDlg empty(store, other.File("video.db"));
        ASSERT_TRUE(WaitListed(empty));
        EXPECT_EQ(empty.Days()->count(), 0);
        EXPECT_EQ(empty.Table()->rowCount(), 0);
        empty.DeleteRow(0);  // nothing chosen: nothing happens
    }
    ASSERT_EQ(::unlink(m_older.c_str()), 0);
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(WaitListed(dlg));
    dlg.Days()->setCurrentRow(1);
    ASSERT_TRUE(WaitForDetails(dlg, m_olderId));
    EXPECT_EQ(dlg.Table()->item(0, 4)->text(), "文件不存在");
    dlg.PlayRow(0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return dlg.Player()->ShownMessage() == "无法读取录像文件"; }, 20000));
}

TEST_F(RecordingsDlgTest, ListsAndDeletesWhileTheDatabaseIsBusyElsewhereAndItsLoopRuns) {
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    // Another thread holds the connection: the window opens, and its loop runs, without it.
    std::optional<HeldDatabase> held(std::in_place, m_store, m_db);
    CRecordingsDlg dlg(m_store, m_db);
    const int opened = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= opened + 3; }));
    EXPECT_FALSE(dlg.Listed());
    EXPECT_EQ(dlg.Days()->count(), 0);
    EXPECT_FALSE(held->LetGoByItself());
    held.reset();
    ASSERT_TRUE(WaitListed(dlg));
    ASSERT_EQ(dlg.Days()->count(), 2);

    // The day chosen stays chosen when the list is read again.
    dlg.Days()->setCurrentRow(1);
    ASSERT_TRUE(dlg.Reload());
    ASSERT_TRUE(WaitListed(dlg));
    EXPECT_EQ(dlg.Days()->currentRow(), 1);
    EXPECT_EQ(dlg.Table()->item(0, 1)->text(), "#2");

    // Deleted while the connection is held: the file goes, the row waits, the loop runs.
    held.emplace(m_store, m_db);
    dlg.DeleteRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !PathExists(m_older); }));
    const int deleting = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= deleting + 3; }));
    EXPECT_EQ(dlg.Days()->count(), 2);
    held.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Days()->count() == 1; }));
    EXPECT_EQ(dlg.Table()->item(0, 1)->text(), "#1");
    EXPECT_EQ(m_boxes.size(), 1u);  // the question alone
}

TEST_F(RecordingsDlgTest, ABusyLibraryIsSaidAndTheListIsAskedForAgain) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(WaitListed(dlg));
    LogCapture log;
    WorkerGate gate;
    LibraryWorker& worker = m_store.Worker();
    ASSERT_TRUE(worker.Post("gate", gate.Job()));
    gate.WaitRunning();
    size_t queued = 0;
    while (worker.Post("filler", [](std::stop_token) {})) {
        ++queued;
    }
    EXPECT_EQ(queued, worker.Capacity());

    dlg.DeleteRow(0);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1], "无法删除文件：" + m_newest + "\n录像库正忙，请稍后再试。");
    EXPECT_TRUE(PathExists(m_newest));
    QSignalSpy listed(&dlg, &CRecordingsDlg::listed);
    EXPECT_FALSE(dlg.Reload());
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("listing the recordings is refused") != std::string::npos;
    }));
    gate.Release();
    // Asked again by itself once there is room.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed.count() > 0; }));
    EXPECT_EQ(dlg.Days()->count(), 2);
}

TEST_F(RecordingsDlgTest, AnEventsMomentIsShownOnceTheRecordingsAreRead) {
    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(WaitListed(dlg));
    ASSERT_EQ(dlg.Days()->currentRow(), 0);
    ASSERT_TRUE(dlg.ShowMoment(m_olderId, 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.Current().has_value(); }));
    EXPECT_EQ(dlg.Days()->currentRow(), 1);
    EXPECT_EQ(dlg.Day().Recordings()[*dlg.Current()].entry.id, m_olderId);

    LogCapture log;
    ASSERT_TRUE(dlg.ShowMoment(m_olderId + m_newestId + 100, 0));
    ASSERT_TRUE(WaitListed(dlg));
    const std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("no longer listed") != std::string::npos;
    }));
}

// Hours of a length text "h:mm:ss"; -1 when it is not one.
long long LengthHours(const QString& text) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+):([0-5]\\d):([0-5]\\d)$")).match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

TEST_F(RecordingsDlgTest, FilesAndRowsThatClaimTooMuchListPaintAndPlayWithoutHarm) {
    ASSERT_TRUE(TempDir::MakeFolder(m_dir.File("20261217")));
    // A recording whose header claims two billion frames of a million seconds each, and rows
    // for seconds no recording has.
    const std::string claiming = WriteRecording(m_dir.File("20261217/100000 #1.avi"));
    ASSERT_FALSE(claiming.empty());
    AviClaims claims;
    claims.scale = 1'000'000;
    claims.rate = 1;
    claims.length = 0x7FFFFFFF;
    ASSERT_TRUE(PatchAviHeader(claiming, claims));
    // And one of 8176x8176 pictures.
    const std::string huge = m_dir.File("20261217/110000 #2.avi");
    ASSERT_TRUE(WriteOversizedRecording(huge));
    int64_t claimingId = 0;
    int64_t hugeId = 0;
    {
        RecordStore::Session db = m_store.Open(m_db);
        claimingId = *db.Db().InsertRecording(claiming);
        hugeId = *db.Db().InsertRecording(huge);
        std::vector<ActivitySecond> seconds;
        for (int s = 0; s < kSeconds; ++s) {
            seconds.push_back({claimingId, s, 5.0, 0});
        }
        for (const int64_t far : {int64_t{-5}, int64_t{2'000'000}, int64_t{31'000'000},
                                  int64_t{1} << 40, std::numeric_limits<int64_t>::max()}) {
            seconds.push_back({claimingId, far, 1e300, -3});
            seconds.push_back({hugeId, far, 7.0, 1});
        }
        ASSERT_TRUE(db.Db().InsertActivity(seconds));
    }

    CRecordingsDlg dlg(m_store, m_db);
    ASSERT_TRUE(WaitListed(dlg));
    dlg.resize(1000, 700);
    dlg.show();
    ASSERT_EQ(dlg.Days()->item(0)->text(), "2026-12-17  (2)");
    dlg.Days()->setCurrentRow(0);
    ASSERT_TRUE(WaitForDetails(dlg, claimingId));
    ASSERT_TRUE(WaitForDetails(dlg, hugeId));
    QTableWidget* table = dlg.Table();
    ASSERT_EQ(table->rowCount(), 2);

    // Lengths read as lengths, at most the longest recording there can be.
    for (int row = 0; row < 2; ++row) {
        const QString length = table->item(row, 3)->text();
        EXPECT_GE(LengthHours(length), 0) << length.toStdString();
        EXPECT_LE(LengthHours(length), kMaxRecordingSeconds / 3600) << length.toStdString();
    }
    const RecordingDetails* details = dlg.Details(claimingId);
    EXPECT_LE(details->duration, static_cast<double>(kMaxRecordingSeconds));
    EXPECT_LE(details->track->Seconds(), kMaxRecordingSeconds);
    EXPECT_FLOAT_EQ(details->track->MotionAt(3), 5.0f);

    // The oversized recording says so in place of its thumbnail, and nothing was decoded.
    const RecordingDetails* hugeDetails = dlg.Details(hugeId);
    EXPECT_TRUE(hugeDetails->thumbnail.isNull());
    EXPECT_EQ(hugeDetails->problem, PictureTooLargeText(cv::Size(8176, 8176)));
    EXPECT_EQ(table->item(1, 0)->text(), "画面过大");
    // Its length is its header's: four pictures at 8 a second.
    EXPECT_NEAR(hugeDetails->duration, 0.5, 0.01);

    // The window and every strip paint, and so does a strip of any width.
    EXPECT_FALSE(dlg.grab().isNull());
    for (const int width : {1, 7, 640, 4000}) {
        QImage strip(width, 30, QImage::Format_RGB32);
        QPainter painter(&strip);
        PaintActivityStrip(painter, strip.rect(), *details->track, 1e300, EventRule{});
        PaintActivityStrip(painter, strip.rect(), *details->track,
                           std::numeric_limits<double>::quiet_NaN(), EventRule{});
    }

    // It plays, and a seek anywhere lands on one of its pictures.
    RecordingPlayer* player = dlg.Player();
    dlg.PlayRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->ShownImage().isNull(); }, 20000));
    for (const double asked : {1e9, 1e300, -1.0}) {
        player->SeekTo(asked);
        QTest::qWait(50);
        EXPECT_FALSE(player->grab().isNull());
        EXPECT_LE(player->ShownTime(), static_cast<double>(kMaxRecordingSeconds));
    }
    player->SetPlaying(true);
    QTest::qWait(200);
    player->SetPlaying(false);

    // The oversized one is refused with a clear message instead of a picture.
    dlg.PlayRow(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player->ShownMessage() == PictureTooLargeText(cv::Size(8176, 8176)); },
        20000));
    EXPECT_TRUE(player->ShownImage().isNull());
    player->SetPlaying(true);
    player->Step(1);
    QTest::qWait(100);
    EXPECT_TRUE(player->ShownImage().isNull());
    EXPECT_FALSE(dlg.grab().isNull());
}

}  // namespace
