#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include "ui/ChildLayout.h"

namespace {

// Gives a shown top-level widget the outer (frame) size asked for.
// Sets the size of the window's rectangle as the layout measures it.
void SetOuterSize(QWidget& window, int width, int height) {
    window.resize(width, height);
    ASSERT_EQ(CChildLayout::OuterRect(window).Width(), width);
    ASSERT_EQ(CChildLayout::OuterRect(window).Height(), height);
}

class ChildLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parent = std::make_unique<QWidget>();
        parent->setGeometry(50, 50, 400, 300);
        parent->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    }

    QWidget* AddChild(const QRect& rect) {
        auto* child = new QWidget(parent.get());  // owned by the parent
        child->setGeometry(rect);
        return child;
    }

    std::unique_ptr<QWidget> parent;
    CChildLayout layout;
};

struct FlagCase {
    int horizontal;
    int vertical;
    int left, right;  // expected from the horizontal flags
    int top, bottom;  // expected from the vertical flags
};

// Recorded: outer 400 x 300, child (40, 30)-(140, 90). Resized to outer 437 x 329: the ratios
// 1.0925 and 1.09666... leave fractions, so truncation shows; dW = 37, dH = 29.
const std::vector<FlagCase>& FlagCases() {
    static const std::vector<FlagCase> cases{
        {0, 7, 43, 152, 30, 119}, {1, 6, 43, 143, 30, 119}, {2, 5, 40, 149, 59, 119},
        {3, 4, 40, 140, 32, 119}, {4, 3, 43, 177, 30, 90},  {5, 2, 77, 177, 30, 95},
        {6, 1, 40, 177, 32, 92},  {7, 0, 40, 177, 32, 97},
    };
    return cases;
}

TEST_F(ChildLayoutTest, EveryFlagValueInBothDirections) {
    SetOuterSize(*parent, 400, 300);
    std::vector<QWidget*> children;
    for (size_t i = 0; i < FlagCases().size(); ++i) {
        children.push_back(AddChild(QRect(40, 30, 100, 60)));
    }
    layout.Init(parent.get());
    for (size_t i = 0; i < children.size(); ++i) {
        ASSERT_EQ(layout.SetFlags(children[i], FlagCases()[i].horizontal, FlagCases()[i].vertical),
                  1);
    }
    SetOuterSize(*parent, 437, 329);
    layout.OnParentSize();
    for (size_t i = 0; i < children.size(); ++i) {
        const FlagCase& c = FlagCases()[i];
        EXPECT_EQ(children[i]->geometry(), QRect(c.left, c.top, c.right - c.left, c.bottom - c.top))
            << "flags " << c.horizontal << ", " << c.vertical;
    }
}

TEST_F(ChildLayoutTest, ScaledEdgesTruncateTowardZero) {
    SetOuterSize(*parent, 400, 300);
    QWidget* child = AddChild(QRect(-40, -30, 100, 60));
    layout.Init(parent.get());
    SetOuterSize(*parent, 437, 329);
    layout.OnParentSize();
    // -43.7 -> -43 and -32.9 -> -32; then 109.25 - 43 -> 66 and 65.8 - 32 -> 33.
    EXPECT_EQ(child->geometry(), QRect(-43, -32, 66 - -43, 33 - -32));
}

// The main window's use: toolbar 2/2, preview host 2/6, status bar 0/0.
TEST_F(ChildLayoutTest, MainWindowExample) {
    SetOuterSize(*parent, 800, 620);
    const int clientWidth = parent->width();
    QWidget* toolbar = AddChild(QRect(0, 0, clientWidth, 40));
    QWidget* host = AddChild(QRect(0, 40, clientWidth, 540));
    QWidget* status = AddChild(QRect(0, 580, clientWidth, 36));
    layout.Init(parent.get());
    ASSERT_EQ(layout.SetFlags(toolbar, 2, 2), 1);
    ASSERT_EQ(layout.SetFlags(host, 2, 6), 1);

    SetOuterSize(*parent, 900, 620);
    layout.OnParentSize();
    const int widened = clientWidth * 9 / 8;
    EXPECT_EQ(toolbar->geometry(), QRect(0, 0, widened, 40));
    EXPECT_EQ(host->geometry(), QRect(0, 40, widened, 540));
    EXPECT_EQ(status->geometry().width(), widened);

    SetOuterSize(*parent, 900, 670);
    layout.OnParentSize();
    EXPECT_EQ(host->geometry(), QRect(0, 40, widened, 540 + 50));
    EXPECT_EQ(toolbar->geometry(), QRect(0, 0, widened, 40 * 670 / 620));
    EXPECT_EQ(status->geometry(), QRect(0, 580 * 670 / 620, widened, 664 - 580 * 670 / 620));
}

TEST_F(ChildLayoutTest, BackToTheRecordedSizeRestoresEveryChildExactly) {
    SetOuterSize(*parent, 800, 620);
    std::vector<QWidget*> children;
    std::vector<QRect> recorded;
    for (int f = 0; f < 8; ++f) {
        children.push_back(AddChild(QRect(7 + 13 * f, 11 + 17 * f, 97 + f, 53 + 3 * f)));
        recorded.push_back(children.back()->geometry());
    }
    layout.Init(parent.get());
    for (int f = 0; f < 8; ++f) {
        layout.SetFlags(children[f], f, 7 - f);
    }
    // Minimising briefly shrinks the parent; odd sizes leave fractions everywhere.
    const QSize sizes[] = {{901, 673}, {160, 40}, {1237, 911}, {333, 777}, {801, 621}};
    std::vector<QRect> firstAtOdd;
    for (int round = 0; round < 20; ++round) {
        for (const QSize& size : sizes) {
            SetOuterSize(*parent, size.width(), size.height());
            layout.OnParentSize();
        }
        std::vector<QRect> atOdd;
        for (QWidget* c : children) {
            atOdd.push_back(c->geometry());
        }
        if (round == 0) {
            firstAtOdd = atOdd;
        }
        EXPECT_EQ(atOdd, firstAtOdd) << "round " << round;
    }
    SetOuterSize(*parent, 800, 620);
    layout.OnParentSize();
    for (int f = 0; f < 8; ++f) {
        EXPECT_EQ(children[f]->geometry(), recorded[f]) << "flags " << f;
    }
}

TEST_F(ChildLayoutTest, OnlyChildrenPresentAtInitAreListed) {
    QWidget* hidden = AddChild(QRect(0, 0, 10, 10));
    hidden->hide();
    QWidget* nested = new QWidget(AddChild(QRect(0, 0, 50, 50)));
    auto* ownedWindow = new QDialog(parent.get());
    QWidget stranger;
    layout.Init(parent.get());
    QWidget* late = AddChild(QRect(5, 6, 70, 80));

    EXPECT_EQ(layout.SetFlags(hidden, 1, 1), 1);
    EXPECT_EQ(layout.SetFlags(nested, 1, 1), 0);
    EXPECT_EQ(layout.SetFlags(ownedWindow, 1, 1), 0);
    EXPECT_EQ(layout.SetFlags(&stranger, 1, 1), 0);
    EXPECT_EQ(layout.SetFlags(late, 1, 1), 0);
    EXPECT_EQ(layout.SetFlags(nullptr, 1, 1), 0);

    SetOuterSize(*parent, 600, 500);
    layout.OnParentSize();
    EXPECT_EQ(late->geometry(), QRect(5, 6, 70, 80));
}

TEST_F(ChildLayoutTest, InitAgainReplacesTheListing) {
    QWidget* first = AddChild(QRect(10, 10, 100, 100));
    layout.Init(parent.get());
    layout.SetFlags(first, 3, 3);
    QWidget* second = AddChild(QRect(20, 20, 100, 100));
    layout.Init(parent.get());
    EXPECT_EQ(layout.SetFlags(second, 0, 0), 1);
    SetOuterSize(*parent, parent->width() * 2, parent->height());
    layout.OnParentSize();
    EXPECT_EQ(first->geometry().width(), 200) << "flags went back to 0 and 0";
}

TEST_F(ChildLayoutTest, NothingMovesWithoutALiveParent) {
    QWidget* child = AddChild(QRect(10, 10, 100, 100));
    layout.OnParentSize();  // before Init
    EXPECT_EQ(child->geometry(), QRect(10, 10, 100, 100));

    CChildLayout none;
    none.Init(nullptr);
    none.OnParentSize();
    EXPECT_EQ(none.SetFlags(child, 1, 1), 0);

    layout.Init(parent.get());
    delete child;
    layout.OnParentSize();  // a listed child that is gone is skipped
    parent.reset();
    layout.OnParentSize();  // the parent is gone
}

TEST(ChildLayoutOuterRectTest, ShowingTheWindowMovesNothing) {
    // The desktop adds its frame only once the window shows; that must not count as growth.
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    QWidget child(&window);
    child.setGeometry(10, 10, 100, 50);
    CChildLayout layout;
    layout.Init(&window);
    ASSERT_EQ(layout.SetFlags(&child, 4, 4), 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    layout.OnParentSize();
    EXPECT_EQ(child.geometry(), QRect(10, 10, 100, 50));
    EXPECT_EQ(CChildLayout::OuterRect(window), (platform::Rect{100, 120, 400, 320}));
}

}  // namespace
