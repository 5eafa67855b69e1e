#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <opencv2/core.hpp>

#include "camera/CameraDS.h"
#include "camera/CameraSource.h"
#include "camera/PictureScaler.h"
#include "support/CameraTestFiles.h"
#include "support/ScriptedV4l2Device.h"
#include "support/VideoReadBack.h"
#include "ui/CameraPropertyDialogs.h"
#include "ui/V4l2ControlsDialog.h"

namespace {

using Node = ScriptedV4l2Device::Node;

Node MakeNode(uint32_t pixelformat, uint32_t width, uint32_t height) {
    Node node;
    node.pixelformat = pixelformat;
    node.width = width;
    node.height = height;
    return node;
}

// Every test sees the scripted devices only, and no stream sources.
class V4l2Test : public ::testing::Test {
  protected:
    V4l2Test() { m_settings.Write("[main]\nfps=8\n"); }

    ScopedSettingsFile m_settings;
    ScriptedV4l2Device m_device;
};

TEST_F(V4l2Test, ListsCaptureNodesOnlyWithTheirCardNames) {
    char name[64] = "untouched";
    EXPECT_EQ(CCameraDS::GetDeviceCount(), 0);
    EXPECT_FALSE(CCameraDS::GetDeviceName(0, name, sizeof(name)));

    Node first;
    first.card = "Integrated Camera";
    Node metadata;
    metadata.path = "/dev/video1";
    metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    Node second;
    second.path = "/dev/video2";
    second.card = std::string(32, 'x');  // fills the field without a terminator
    m_device.AddNode(first);
    m_device.AddNode(metadata);
    m_device.AddNode(second);

    EXPECT_EQ(CCameraDS::GetDeviceCount(), 2);
    ASSERT_TRUE(CCameraDS::GetDeviceName(0, name, sizeof(name)));
    EXPECT_STREQ(name, "Integrated Camera");
    ASSERT_TRUE(CCameraDS::GetDeviceName(1, name, sizeof(name)));
    EXPECT_EQ(std::string(name), std::string(32, 'x'));
    char small[5];
    ASSERT_TRUE(CCameraDS::GetDeviceName(0, small, sizeof(small)));
    EXPECT_STREQ(small, "Inte");
    std::strcpy(name, "untouched");
    EXPECT_TRUE(CCameraDS::GetDeviceName(2, name, sizeof(name)));
    EXPECT_TRUE(CCameraDS::GetDeviceName(-1, name, sizeof(name)));
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(m_device.OpenDescriptors(), 0);
}

struct NegotiationCase {
    const char* what;
    Node node;
    int width, height;  // asked for
    int setCount;
    std::pair<uint32_t, uint32_t> requested;
    int deliveredWidth, deliveredHeight;
};

class NegotiationTest : public V4l2Test, public ::testing::WithParamInterface<NegotiationCase> {};

TEST_P(NegotiationTest, SetsTheSizeOnlyWhenTheFrameSizeDiffersAndReadsItBack) {
    const NegotiationCase& c = GetParam();
    m_device.AddNode(c.node);
    CCameraDS camera;
    int width = c.width;
    int height = c.height;
    ASSERT_TRUE(camera.Open(0, false, width, height)) << c.what;
    EXPECT_EQ(m_device.SetFormatCount("/dev/video0"), c.setCount) << c.what;
    if (c.setCount > 0) {
        EXPECT_EQ(m_device.LastRequestedSize("/dev/video0"), c.requested) << c.what;
    }
    EXPECT_EQ(width, c.deliveredWidth) << c.what;
    EXPECT_EQ(height, c.deliveredHeight) << c.what;
}

Node FixedSize() {
    Node node = MakeNode(V4L2_PIX_FMT_YUYV, 640, 480);
    node.anySize = false;
    return node;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NegotiationTest,
    ::testing::Values(
        NegotiationCase{"BGR24 at the asked size is left alone",
                        MakeNode(V4L2_PIX_FMT_BGR24, 640, 480),
                        640,
                        480,
                        0,
                        {},
                        640,
                        480},
        NegotiationCase{"the camera's own YUYV at the asked size is taken as it is",
                        MakeNode(V4L2_PIX_FMT_YUYV, 640, 480),
                        640,
                        480,
                        0,
                        {},
                        640,
                        480},
        NegotiationCase{"the camera's own MJPEG at another size is asked for in MJPEG",
                        MakeNode(V4L2_PIX_FMT_MJPEG, 640, 480),
                        1280,
                        720,
                        1,
                        {1280, 720},
                        1280,
                        720},
        NegotiationCase{"another size is asked for",
                        MakeNode(V4L2_PIX_FMT_BGR24, 640, 480),
                        320,
                        240,
                        1,
                        {320, 240},
                        320,
                        240},
        NegotiationCase{
            "a device that ignores the size", FixedSize(), 1280, 720, 1, {1280, 720}, 640, 480},
        NegotiationCase{"RGB24 of the same size only changes the pixel format",
                        MakeNode(V4L2_PIX_FMT_RGB24, 640, 480),
                        640,
                        480,
                        1,
                        {640, 480},
                        640,
                        480}));

struct RefusalCase {
    const char* what;
    Node node;
};

class RefusalTest : public V4l2Test, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, OpenFailsAndReleasesEverything) {
    m_device.AddNode(GetParam().node);
    CCameraDS camera;
    int width = 320;
    int height = 240;
    EXPECT_FALSE(camera.Open(0, false, width, height)) << GetParam().what;
    EXPECT_EQ(width, 320);
    EXPECT_EQ(camera.GrabFrame(), nullptr);
    EXPECT_EQ(m_device.OpenDescriptors(), 0);
    EXPECT_EQ(m_device.LiveMappings(), 0);
}

Node With(void (*change)(Node&)) {
    Node node = MakeNode(V4L2_PIX_FMT_YUYV, 640, 480);
    change(node);
    return node;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RefusalTest,
    ::testing::Values(
        RefusalCase{"a format of its own that is not taken, and no BGR24 conversion",
                    With([](Node& n) {
                        n.pixelformat = V4L2_PIX_FMT_H264;
                        n.convertsToBgr = false;
                    })},
        RefusalCase{"format unreadable", With([](Node& n) { n.getFormatFails = true; })},
        RefusalCase{"format refused", With([](Node& n) { n.setFormatFails = true; })},
        RefusalCase{"no streaming", With([](Node& n) { n.caps = V4L2_CAP_VIDEO_CAPTURE; })}));

TEST_F(V4l2Test, IndexOutOfRangeIsRefused) {
    m_device.AddNode(Node{});
    CCameraDS camera;
    int width = 640;
    int height = 480;
    EXPECT_FALSE(camera.Open(-1, false, width, height));
    EXPECT_FALSE(camera.Open(1, false, width, height));
    EXPECT_EQ(m_device.OpenDescriptors(), 0);
}

class V4l2GrabTest : public V4l2Test {
  protected:
    void SetUp() override {
        // Frames are pushed before they are grabbed, so a grab never waits for one that is
        // there; only the grabs that must come back empty wait out the bound, kept short.
        SetGrabWaitBound(std::chrono::milliseconds(100));
        Node node = MakeNode(V4L2_PIX_FMT_BGR24, 64, 48);
        node.rowPadding = 8;
        node.fps = 5;
        m_device.AddNode(node);
        int width = 64;
        int height = 48;
        ASSERT_TRUE(m_camera.Open(0, false, width, height));
    }
    void TearDown() override { SetGrabWaitBound(std::nullopt); }
    void Push(int index) { m_device.PushFrame(kPath, MakeTestFrame(cv::Size(64, 48), index)); }

    static constexpr const char* kPath = "/dev/video0";
    CCameraDS m_camera;
};

TEST_F(V4l2GrabTest, DeliversFramesTopRowFirstInTheSameImage) {
    Push(3);
    cv::Mat* first = m_camera.GrabFrame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->type(), CV_8UC3);
    // Through the camera's planes and back: the same picture within a few levels.
    EXPECT_LT(PictureDifference(*first, MakeTestFrame(cv::Size(64, 48), 3)), 4.0);
    EXPECT_EQ(ReadTestFrameIndex(*first), 3);
    const uchar* data = first->data;
    // Many more frames than buffers: every buffer goes back to the device.
    for (int i = 4; i < 20; ++i) {
        Push(i);
        cv::Mat* frame = m_camera.GrabFrame();
        ASSERT_EQ(frame, first);
        EXPECT_EQ(frame->data, data);
        EXPECT_EQ(ReadTestFrameIndex(*frame), i % kFrameLevels);
    }
}

TEST_F(V4l2GrabTest, TakesTheNewestFrameAndWaitsForTheNext) {
    Push(1);
    Push(2);
    Push(3);
    cv::Mat* frame = m_camera.GrabFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(ReadTestFrameIndex(*frame), 3);

    // A frame that arrives while GrabFrame waits is taken.
    std::jthread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Push(4);
    });
    frame = m_camera.GrabFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(ReadTestFrameIndex(*frame), 4);
}

TEST_F(V4l2GrabTest, StallsDamagedAndShortFramesGiveNull) {
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    m_device.PushErrorFrame(kPath);
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    m_device.PushShortFrame(kPath);
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    Push(5);
    cv::Mat* frame = m_camera.GrabFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(ReadTestFrameIndex(*frame), 5);
}

TEST_F(V4l2GrabTest, AnUnpluggedDeviceGivesNullAndClosesCleanly) {
    Push(1);
    ASSERT_NE(m_camera.GrabFrame(), nullptr);
    m_device.Unplug(kPath);
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    m_camera.Close();
    EXPECT_EQ(m_device.OpenDescriptors(), 0);
    EXPECT_EQ(m_device.LiveMappings(), 0);
    int width = 64;
    int height = 48;
    EXPECT_FALSE(m_camera.Open(0, false, width, height));
}

TEST_F(V4l2GrabTest, ClosesAndReopensAtAnotherSize) {
    Push(1);
    ASSERT_NE(m_camera.GrabFrame(), nullptr);
    m_camera.Close();
    m_camera.Close();
    EXPECT_EQ(m_camera.GrabFrame(), nullptr);
    EXPECT_EQ(m_device.OpenDescriptors(), 0);
    EXPECT_EQ(m_device.LiveMappings(), 0);

    int width = 32;
    int height = 24;
    ASSERT_TRUE(m_camera.Open(0, false, width, height));
    EXPECT_EQ(width, 32);
    m_device.PushFrame(kPath, MakeTestFrame(cv::Size(32, 24), 7));
    cv::Mat* frame = m_camera.GrabFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), cv::Size(32, 24));
    EXPECT_EQ(ReadTestFrameIndex(*frame), 7);
}

struct NativeCase {
    const char* what;
    Node node;
    uint32_t takenAs;  // the format the device is set to
    ChromaLayout layout;
    bool fullRange;
};

class NativeFormatTest : public V4l2Test, public ::testing::WithParamInterface<NativeCase> {
  protected:
    void SetUp() override { SetGrabWaitBound(std::chrono::milliseconds(100)); }
    void TearDown() override { SetGrabWaitBound(std::nullopt); }
};

// A camera's own YUYV or MJPEG is taken as it comes, into planes without a detour through BGR;
// only a camera without either is converted by libv4l2.
TEST_P(NativeFormatTest, FramesComeInTheFormatTheCameraSendsBest) {
    const NativeCase& c = GetParam();
    m_device.AddNode(c.node);
    CCameraDS camera;
    int width = 64;
    int height = 48;
    ASSERT_TRUE(camera.Open(0, false, width, height)) << c.what;
    EXPECT_EQ(m_device.CurrentFormat("/dev/video0"), c.takenAs) << c.what;
    for (int index : {2, 5}) {
        m_device.PushFrame("/dev/video0", MakeTestFrame(cv::Size(64, 48), index));
        YuvFrame frame;
        ASSERT_TRUE(camera.GrabPlanes(frame)) << c.what;
        EXPECT_EQ(frame.Size(), cv::Size(64, 48)) << c.what;
        EXPECT_EQ(frame.Layout(), c.layout) << c.what;
        EXPECT_EQ(frame.FullRange(), c.fullRange) << c.what;
        cv::Mat bgr;
        ASSERT_TRUE(PictureScaler().ToBgr(frame, bgr));
        EXPECT_EQ(ReadTestFrameIndex(bgr), index) << c.what;
        EXPECT_LT(PictureDifference(bgr, MakeTestFrame(cv::Size(64, 48), index)), 6.0) << c.what;
    }
}

Node Offering(uint32_t yuyvFps, uint32_t mjpegFps) {
    Node node = MakeNode(V4L2_PIX_FMT_YUYV, 64, 48);
    node.alsoOffers = {V4L2_PIX_FMT_MJPEG};
    node.fastestOf = {{V4L2_PIX_FMT_YUYV, yuyvFps}, {V4L2_PIX_FMT_MJPEG, mjpegFps}};
    return node;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NativeFormatTest,
    ::testing::Values(NativeCase{"YUYV", MakeNode(V4L2_PIX_FMT_YUYV, 64, 48), V4L2_PIX_FMT_YUYV,
                                 ChromaLayout::k422, false},
                      NativeCase{"MJPEG", MakeNode(V4L2_PIX_FMT_MJPEG, 64, 48), V4L2_PIX_FMT_MJPEG,
                                 ChromaLayout::k420, true},
                      NativeCase{"both, YUYV as fast", Offering(30, 30), V4L2_PIX_FMT_YUYV,
                                 ChromaLayout::k422, false},
                      NativeCase{"both, MJPEG faster at this size", Offering(10, 30),
                                 V4L2_PIX_FMT_MJPEG, ChromaLayout::k420, true},
                      NativeCase{"RGB24 only, converted by libv4l2",
                                 MakeNode(V4L2_PIX_FMT_RGB24, 64, 48), V4L2_PIX_FMT_BGR24,
                                 ChromaLayout::k420, false}));

v4l2_queryctrl Query(uint32_t id, uint32_t type, const char* name, int min, int max,
                     uint32_t flags = 0) {
    v4l2_queryctrl q{};
    q.id = id;
    q.type = type;
    std::memcpy(q.name, name, std::strlen(name));
    q.minimum = min;
    q.maximum = max;
    q.step = 1;
    q.flags = flags;
    return q;
}

Node NodeWithControls() {
    Node node = MakeNode(V4L2_PIX_FMT_BGR24, 64, 48);
    node.controls = {
        {Query(V4L2_CID_USER_CLASS, V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0), 0, {}},
        {Query(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", 0, 255), 128, {}},
        {Query(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Auto", 0, 1),
         1,
         {}},
        {Query(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 2),
         1,
         {"Disabled", "50 Hz", "60 Hz"}},
        {Query(V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", 0, 10, V4L2_CTRL_FLAG_DISABLED), 0, {}},
    };
    return node;
}

TEST_F(V4l2Test, ControlsDialogShowsAndAppliesTheControls) {
    m_device.AddNode(NodeWithControls());
    const int fd = m_device.Open("/dev/video0");
    {
        V4l2ControlsDialog dialog(m_device, fd, "Camera");
        EXPECT_EQ(dialog.ControlCount(), 3);
        auto* brightness =
            dialog.findChild<QSlider*>(QStringLiteral("control%1").arg(V4L2_CID_BRIGHTNESS));
        auto* balance = dialog.findChild<QCheckBox*>(
            QStringLiteral("control%1").arg(V4L2_CID_AUTO_WHITE_BALANCE));
        auto* power = dialog.findChild<QComboBox*>(
            QStringLiteral("control%1").arg(V4L2_CID_POWER_LINE_FREQUENCY));
        ASSERT_NE(brightness, nullptr);
        ASSERT_NE(balance, nullptr);
        ASSERT_NE(power, nullptr);
        EXPECT_EQ(brightness->value(), 128);
        EXPECT_TRUE(balance->isChecked());
        EXPECT_EQ(power->currentText(), "50 Hz");
        brightness->setValue(200);
        balance->setChecked(false);
        power->setCurrentIndex(2);
    }
    m_device.Close(fd);
    const std::vector<std::pair<uint32_t, int>> expected = {{V4L2_CID_BRIGHTNESS, 200},
                                                            {V4L2_CID_AUTO_WHITE_BALANCE, 0},
                                                            {V4L2_CID_POWER_LINE_FREQUENCY, 2}};
    EXPECT_EQ(m_device.SetControls(), expected);
}

TEST_F(V4l2Test, ShowPropertiesOpensTheControlsAndKeepsTheSize) {
    m_device.AddNode(NodeWithControls());
    QString shownTitle;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            shownTitle = dialog->windowTitle();
            dialog->close();
        }
    });
    closer.start(20);
    CameraPropertyDialogs pages;
    CCameraDS camera;
    camera.SetPropertyPages(&pages);
    int width = 320;
    int height = 240;
    ASSERT_TRUE(camera.Open(0, true, width, height));
    EXPECT_TRUE(shownTitle.contains("Scripted Camera"));
    EXPECT_EQ(m_device.SetFormatCount("/dev/video0"), 0);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
}

}  // namespace

TEST_F(V4l2Test, ControlsDialogWithManyControlsStaysOnTheScreen) {
    Node node = MakeNode(V4L2_PIX_FMT_BGR24, 64, 48);
    constexpr int kControls = 60;
    for (int i = 0; i < kControls; ++i) {
        node.controls.push_back({Query(V4L2_CID_PRIVATE_BASE + i, V4L2_CTRL_TYPE_INTEGER,
                                       ("Control " + std::to_string(i)).c_str(), 0, 100),
                                 50,
                                 {}});
    }
    m_device.AddNode(node);
    const int fd = m_device.Open("/dev/video0");
    {
        V4l2ControlsDialog dialog(m_device, fd, "Camera");
        EXPECT_EQ(dialog.ControlCount(), kControls);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QRect available = dialog.screen()->availableGeometry();
        EXPECT_LE(dialog.height(), available.height());
        EXPECT_LE(dialog.width(), available.width());
        // The close button is inside the dialog; the controls scroll to the last one.
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_TRUE(
            dialog.rect().contains(QRect(buttons->mapTo(&dialog, QPoint(0, 0)), buttons->size())));
        auto* scroll = dialog.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        auto* last = dialog.findChild<QSlider*>(
            QStringLiteral("control%1").arg(V4L2_CID_PRIVATE_BASE + kControls - 1));
        ASSERT_NE(last, nullptr);
        scroll->ensureWidgetVisible(last);
        EXPECT_TRUE(last->visibleRegion().boundingRect().height() > 0);
    }
    m_device.Close(fd);
}
