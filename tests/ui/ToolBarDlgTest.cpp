#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "MainWindowFixture.h"
#include "platform/DialogBuilder.h"
#include "platform/VectorImage.h"
#include "res/DialogTemplates.h"
#include "shell/MessageIds.h"
#include "ui/IconButton.h"
#include "ui/OptionsDlg.h"
#include "ui/ToolBarDlg.h"

namespace {

struct Expected {
    int id;
    const char* caption;
    int x;
};

constexpr Expected kButtons[] = {
    {1000, "开始录像", 0},   {1001, "停止录像", 42},  {1002, "拍取照片", 84},
    {1003, "选项设置", 126}, {1004, "更新软件", 168}, {1006, "查看帮助", 210},
};

// How many pixels of the image have exactly this colour.
int CountColour(const QImage& image, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                ++n;
            }
        }
    }
    return n;
}

// Pixels whose colour is clearly not grey.
int CountColourful(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() > 0 && c.hsvSaturation() > 80 && c.value() > 60) {
                ++n;
            }
        }
    }
    return n;
}

class ToolBarTest : public MainWindowTest {
  protected:
    CToolBarDlg& Shown() {
        CWardenDlg& w = Make();
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        return *w.ToolBar();
    }

    // The button as drawn at one pixel per unit, whatever the screen's scale.
    static QImage Render(CIconButton* button) {
        QImage image(button->size(), QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        button->render(&image);
        return image;
    }
};

TEST_F(ToolBarTest, SixSquareButtonsAtTheirPlaces) {
    CToolBarDlg& bar = *Make().ToolBar();
    const platform::DialogUnits units = platform::UnitsOf(&bar);
    // In the window the panel is as tall as its buttons: no caption cut, no empty strip.
    const int side = 32 + QFontMetrics(bar.Button(1000)->font()).lineSpacing() + 4;
    EXPECT_EQ(bar.height(), side);
    EXPECT_EQ(bar.NeededHeight(), side);
    for (const Expected& e : kButtons) {
        SCOPED_TRACE(e.id);
        CIconButton* button = bar.Button(e.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(platform::GetDlgItem(&bar, e.id), button);
        EXPECT_EQ(button->text(), QString::fromUtf8(e.caption));
        // Square: icon height + one text line + 4, at the template's corner.
        const int side = 32 + QFontMetrics(button->font()).lineSpacing() + 4;
        EXPECT_EQ(button->LineHeight(), QFontMetrics(button->font()).lineSpacing());
        EXPECT_EQ(button->geometry(),
                  QRect(units.MapRect(e.x, 0, 39, 32).topLeft(), QSize(side, side)));
        EXPECT_TRUE(bar.IsButtonEnabled(e.id));
        // Each caption fits its button on one line.
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()), side);
    }
    // Neighbours never overlap and all lie inside the panel's width.
    for (size_t i = 1; i < std::size(kButtons); ++i) {
        EXPECT_LT(bar.Button(kButtons[i - 1].id)->geometry().right(),
                  bar.Button(kButtons[i].id)->geometry().left());
    }
    EXPECT_LE(bar.Button(1006)->geometry().right(), units.MapX(451));
}

TEST_F(ToolBarTest, IconsAreDrawnSharpAtTheScreensScale) {
    CToolBarDlg& bar = Shown();
    for (const Expected& e : kButtons) {
        SCOPED_TRACE(e.id);
        const QImage image = Render(bar.Button(e.id));
        const int x = (image.width() - 32) / 2;
        // Every picture has colour in the icon square and none beside it.
        EXPECT_GT(CountColourful(image, QRect(x, 0, 32, 32)), 40);
        EXPECT_EQ(CountColourful(image, QRect(0, 0, x, 32)), 0);
    }
    // On a dense screen the icon is drawn from its vector source with twice the pixels, not
    // scaled up from 32 x 32.
    CIconButton big(QStringLiteral("x"));
    big.SetIcon(res::IDI_STOP, 32, 32);
    QPixmap twice(big.size() * 2);
    twice.setDevicePixelRatio(2);
    big.render(&twice);
    const QImage hi = twice.toImage().convertToFormat(QImage::Format_RGB32);
    const int x0 = (big.width() - 32) / 2 * 2;

    QPixmap expected(64, 64);
    expected.setDevicePixelRatio(2);
    expected.fill(hi.pixelColor(0, hi.height() - 1));
    {
        QPainter painter(&expected);
        painter.drawPixmap(0, 0, platform::RenderImage(":/icons/132.svg", QSize(32, 32), 2));
    }
    const QImage want = expected.toImage().convertToFormat(QImage::Format_RGB32);
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb a = hi.pixel(x0 + x, y);
            const QRgb b = want.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 2);
}

TEST_F(ToolBarTest, EdgeShowsOnlyWhileThePointerIsOver) {
    CToolBarDlg& bar = Shown();
    CIconButton* stop = bar.Button(1001);
    const QRgb light = stop->palette().color(QPalette::Light).rgb();
    const QRgb dark = stop->palette().color(QPalette::Dark).rgb();
    // Raised: light along the top and left, dark along the bottom and right (which take the
    // corners they share).
    const auto edge = [&](const QImage& image) {
        const int w = image.width();
        const int h = image.height();
        return CountColour(image, QRect(0, 0, w - 1, 1), light) == w - 1 &&
               CountColour(image, QRect(0, 0, 1, h - 1), light) == h - 1 &&
               CountColour(image, QRect(0, h - 1, w, 1), dark) == w &&
               CountColour(image, QRect(w - 1, 0, 1, h), dark) == h;
    };
    const auto noEdge = [&](const QImage& image) {
        const QRect all = image.rect();
        return CountColour(image, QRect(0, 0, all.width(), 1), light) == 0 &&
               CountColour(image, QRect(0, all.height() - 1, all.width(), 1), dark) == 0;
    };
    EXPECT_FALSE(stop->IsHovering());
    EXPECT_TRUE(noEdge(Render(stop)));

    QTest::mouseMove(stop, stop->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stop->IsHovering(); }));
    EXPECT_TRUE(edge(Render(stop)));
    // Other buttons stay without an edge.
    EXPECT_FALSE(bar.Button(1002)->IsHovering());
    EXPECT_TRUE(noEdge(Render(bar.Button(1002))));

    // Onto the neighbour: the edge moves with the pointer.
    CIconButton* photo = bar.Button(1002);
    QTest::mouseMove(photo, photo->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stop->IsHovering(); }));
    EXPECT_TRUE(noEdge(Render(stop)));
    EXPECT_TRUE(photo->IsHovering());
    EXPECT_TRUE(edge(Render(photo)));

    // Off the panel entirely.
    QTest::mouseMove(g_pMainDlg, QPoint(g_pMainDlg->width() / 2, g_pMainDlg->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !photo->IsHovering(); }));
    EXPECT_TRUE(noEdge(Render(photo)));
}

TEST_F(ToolBarTest, DisabledButtonIsGreyAndDoesNothing) {
    CToolBarDlg& bar = Shown();
    CIconButton* start = bar.Button(1000);
    const QImage before = Render(start);
    const QRect iconArea((before.width() - 32) / 2, 0, 32, 32);
    const QRect textArea(0, 34, before.width(), before.height() - 34);
    const QRgb grey = CIconButton::DisabledTextColor().rgb();
    EXPECT_GT(CountColour(before, textArea, qRgb(0, 0, 0)), 0);
    EXPECT_EQ(CountColour(before, textArea, grey), 0);
    EXPECT_GT(CountColourful(before, iconArea), 40);

    bar.EnableButton(1000, false);
    EXPECT_FALSE(bar.IsButtonEnabled(1000));
    const QImage after = Render(start);
    EXPECT_GT(CountColour(after, textArea, grey), 0);
    EXPECT_EQ(CountColour(after, textArea, qRgb(0, 0, 0)), 0);
    EXPECT_EQ(CountColourful(after, iconArea), 0);

    // Neither the pointer nor a click reaches it.
    MessageSpy spy(g_pMainDlg);
    QTest::mouseMove(start, start->rect().center());
    QTest::mouseClick(start, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(start->IsHovering());
    EXPECT_TRUE(spy.ids.empty());
}

TEST_F(ToolBarTest, StartItemIsEnabledExactlyWithTheStartButton) {
    CWardenDlg& w = Make();
    QAction* item = w.MenuItem(ID_START_MONITOR);
    for (const bool enabled : {false, true, false, true}) {
        w.ToolBar()->EnableButton(1000, enabled);
        EXPECT_EQ(w.ToolBar()->IsButtonEnabled(1000), enabled);
        EXPECT_EQ(item->isEnabled(), enabled);
    }
    // Other buttons leave the item alone.
    w.ToolBar()->EnableButton(1001, false);
    EXPECT_TRUE(item->isEnabled());
}

TEST_F(ToolBarTest, ButtonsRunTheirCommands) {
    CToolBarDlg& bar = Shown();
    QCoreApplication::processEvents();  // the window's own start message
    MessageSpy spy(g_pMainDlg);

    QTest::mouseClick(bar.Button(1000), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.ids, std::vector<unsigned>{WM_START_MONITOR});

    g_nCaptureCommand.store(kCaptureRun);
    QTest::mouseClick(bar.Button(1001), Qt::LeftButton);
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);

    // The sound plays first, then the photo is asked for.
    g_nCaptureCommand.store(kCaptureRun);
    QTest::mouseClick(bar.Button(1002), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_nCaptureCommand.load() == kCapturePhoto; }));
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], g_settings.m_strAppDir + "TakePhoto.wav");
    EXPECT_EQ(commandWhilePlaying, kCaptureRun);
    EXPECT_EQ(g_nCaptureCommand.load(), kCapturePhoto);

    // Photo while stopped: the request is still made.
    g_nCaptureCommand.store(kCaptureStop);
    QTest::mouseClick(bar.Button(1002), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_nCaptureCommand.load() == kCapturePhoto; }));
    EXPECT_EQ(sounds.size(), 2u);

    {
        std::lock_guard lock(g_updateMutex);
        g_strHelpUrl = "https://help.example.org/warden";
    }
    QTest::mouseClick(bar.Button(1006), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"https://help.example.org/warden"});
    {
        std::lock_guard lock(g_updateMutex);
        g_strHelpUrl = "file:///etc/passwd";
    }
    QTest::mouseClick(bar.Button(1006), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
    std::lock_guard lock(g_updateMutex);
    g_strHelpUrl = WARDEN_HELP_URL;
}

TEST_F(ToolBarTest, OptionsButtonAndMenuOpenTheOptionsDialogOverTheWindow) {
    CToolBarDlg& bar = Shown();
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"button", [&] { QTest::mouseClick(bar.Button(1003), Qt::LeftButton); }},
        {"menu", [&] { g_pMainDlg->OnCommand(ID_OPTIONS); }},
    };
    for (const auto& [name, open] : ways) {
        SCOPED_TRACE(name);
        QString caption;
        QWidget* owner = nullptr;
        QTimer::singleShot(0, [&] {
            auto* options = qobject_cast<COptionsDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(options, nullptr);
            caption = options->windowTitle();
            owner = options->parentWidget();
            options->reject();
        });
        open();
        EXPECT_EQ(caption, QStringLiteral("选项设置"));
        EXPECT_EQ(owner, g_pMainDlg);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(ToolBarTest, EnterAndEscapeOnAFocusedButtonDoNothing) {
    CToolBarDlg& bar = Shown();
    CIconButton* stop = bar.Button(1001);
    stop->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        g_nCaptureCommand.store(kCaptureRun);
        QTest::keyClick(stop, key);
        EXPECT_EQ(g_nCaptureCommand.load(), kCaptureRun);
        EXPECT_TRUE(bar.isVisible());
        EXPECT_TRUE(g_pMainDlg->isVisible());
    }
    // The space bar still presses a focused button, as with any button.
    QTest::keyClick(stop, Qt::Key_Space);
    EXPECT_EQ(g_nCaptureCommand.load(), kCaptureStop);
}

}  // namespace
