#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <opencv2/core.hpp>

#include "camera/CameraDS.h"
#include "support/CameraTestFiles.h"
#include "support/ScriptedV4l2Device.h"
#include "ui/CameraPropertyDialogs.h"

namespace {

const cv::Size kVideoSize(160, 120);

// Stream sources configured in a temporary settings file; no V4L2 device, so the indices do not
// depend on the machine's cameras.
class StreamTest : public ::testing::Test {
  protected:
    // Slow files: a long wait bound keeps a busy test machine from missing frames.
    std::string Video(const std::string& name, int frames, double fps = 8.0) {
        const std::string path = m_settings.dir().File(name);
        EXPECT_TRUE(WriteTestVideo(path, kVideoSize, frames, fps));
        return path;
    }
    // Grabs frames and returns their numbers (-1 for a null frame).
    std::vector<int> GrabIndices(int count) {
        std::vector<int> indices;
        for (int i = 0; i < count; ++i) {
            const cv::Mat* frame = m_camera.GrabFrame();
            indices.push_back(frame != nullptr ? ReadTestFrameIndex(*frame) : -1);
        }
        return indices;
    }

    ScriptedV4l2Device m_device;
    ScopedSettingsFile m_settings;
    CCameraDS m_camera;
};

TEST_F(StreamTest, CountsAndNamesTheSourcesAfterTheV4l2Devices) {
    m_settings.WriteSources({Video("door.avi", 2), "testpattern",
                             "rtsp://admin:secret@cam.local:554/live?pwd=secret", "yard.avi"},
                            {"", "", "", "Back yard"});
    ASSERT_EQ(CCameraDS::GetDeviceCount(), 4);
    const std::vector<std::string> expected = {"door.avi", "测试图案", "rtsp://cam.local:554/live",
                                               "Back yard"};
    for (int i = 0; i < 4; ++i) {
        char name[260] = {};
        ASSERT_TRUE(CCameraDS::GetDeviceName(i, name, sizeof(name)));
        EXPECT_EQ(std::string(name), expected[i]);
    }

    m_device.AddNode(ScriptedV4l2Device::Node{});
    EXPECT_EQ(CCameraDS::GetDeviceCount(), 5);
    char name[260] = {};
    ASSERT_TRUE(CCameraDS::GetDeviceName(1, name, sizeof(name)));
    EXPECT_STREQ(name, "door.avi");
    // A UTF-8 name is never cut inside a character.
    char small[6];
    ASSERT_TRUE(CCameraDS::GetDeviceName(2, small, sizeof(small)));
    EXPECT_STREQ(small, "测");
}

TEST_F(StreamTest, FileDeliversChangingFramesTopRowFirstInTheSameImage) {
    m_settings.WriteSources({Video("door.avi", 10)});
    int width = 320;
    int height = 240;
    ASSERT_TRUE(m_camera.Open(0, false, width, height));
    // A file cannot deliver another size: the delivered one is reported.
    EXPECT_EQ(width, kVideoSize.width);
    EXPECT_EQ(height, kVideoSize.height);

    cv::Mat* first = m_camera.GrabFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), kVideoSize);
    EXPECT_EQ(first->type(), CV_8UC3);
    EXPECT_EQ(ReadTestFrameIndex(*first), 0);
    const uchar* data = first->data;
    int previous = 0;
    for (int i = 0; i < 6; ++i) {
        cv::Mat* frame = m_camera.GrabFrame();
        ASSERT_EQ(frame, first);
        EXPECT_EQ(frame->data, data);
        const int index = ReadTestFrameIndex(*frame);
        EXPECT_GE(index, 0);
        EXPECT_NE(index, previous);
        previous = index;
    }
}

TEST_F(StreamTest, FileStartsAgainAtItsEnd) {
    m_settings.WriteSources({Video("short.avi", 4)});
    int width = 0;
    int height = 0;
    ASSERT_TRUE(m_camera.Open(0, false, width, height));
    const std::vector<int> indices = GrabIndices(12);
    bool wrapped = false;
    for (size_t i = 0; i < indices.size(); ++i) {
        ASSERT_GE(indices[i], 0) << "frame " << i;
        wrapped = wrapped || (i > 0 && indices[i] < indices[i - 1]);
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(StreamTest, ClosesAndReopensFromTheStart) {
    m_settings.WriteSources({Video("door.avi", 10)});
    int width = 0;
    int height = 0;
    ASSERT_TRUE(m_camera.Open(0, false, width, height));
    ASSERT_NE(m_camera.GrabFrame(), nullptr);
    ASSERT_NE(m_camera.GrabFrame(), nullptr);
    m_camera.Close();
    m_camera.Close();
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    ASSERT_TRUE(m_camera.Open(0, false, width, height));
    cv::Mat* frame = m_camera.GrabFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(ReadTestFrameIndex(*frame), 0);
}

TEST_F(StreamTest, DeletedFileEndsTheSourceWithNullFrames) {
    const std::string path = Video("gone.avi", 4, 25.0);
    m_settings.WriteSources({path});
    int width = 0;
    int height = 0;
    ASSERT_TRUE(m_camera.Open(0, false, width, height));
    ASSERT_NE(m_camera.GrabFrame(), nullptr);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // The open file plays to its end; then it cannot start again.
    const std::vector<int> indices = GrabIndices(12);
    EXPECT_EQ(indices.back(), -1);
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    m_camera.Close();
}

TEST_F(StreamTest, BadSourcesAndIndicesAreRefused) {
    const std::string text = m_settings.dir().File("notes.avi");
    std::ofstream(text) << "not a video at all\n";
    m_settings.WriteSources(
        {m_settings.dir().File("missing.avi"), text, "http://127.0.0.1:1/video.mjpg", ""});
    for (int index : {-1, 0, 1, 2, 3, 4, 99}) {
        int width = 320;
        int height = 240;
        EXPECT_FALSE(m_camera.Open(index, false, width, height)) << index;
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    }
}

TEST_F(StreamTest, TestPatternMovesAtTheAskedSize) {
    m_settings.WriteSources({"testpattern"});
    int width = 320;
    int height = 240;
    ASSERT_TRUE(m_camera.Open(0, false, width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    cv::Mat* frame = m_camera.GrabFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), cv::Size(320, 240));
    const cv::Mat earlier = frame->clone();
    ASSERT_EQ(m_camera.GrabFrame(), frame);
    EXPECT_GT(cv::norm(*frame, earlier, cv::NORM_L1), 0);

    width = 3;
    height = 3;
    ASSERT_TRUE(m_camera.Open(0, false, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(StreamTest, ShowPropertiesTellsWhatTheSourceIsWithoutOpeningIt) {
    m_settings.WriteSources({Video("door.avi", 4)}, {"Front door"});
    CameraPropertyDialogs pages;
    m_camera.SetPropertyPages(&pages);
    QString atOnce;
    QString settled;
    // Runs inside the box's own loop: the box is up before anything was opened.
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        atOnce = box->text();
        if (!QTest::qWaitFor([&] { return box->text().contains("160x120"); }, 20000)) {
            ADD_FAILURE() << "the box never showed the picture size";
        }
        settled = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    int width = 640;
    int height = 480;
    // Nothing is opened for the box, so there is nothing to grab afterwards.
    EXPECT_FALSE(m_camera.Open(0, true, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);

    ASSERT_FALSE(atOnce.isEmpty()) << "no box was shown";
    EXPECT_TRUE(atOnce.contains("Front door")) << atOnce.toStdString();
    EXPECT_TRUE(atOnce.contains("视频文件")) << atOnce.toStdString();
    EXPECT_TRUE(atOnce.contains("door.avi")) << atOnce.toStdString();
    EXPECT_TRUE(settled.contains("画面尺寸：160x120")) << settled.toStdString();
}

}  // namespace
