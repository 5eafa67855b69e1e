/*
 * Checks how dialog templates, written in dialog units, become Qt fonts, sizes and child widgets.
 * A template's face and point size give a font, the font gives the base units, and these scale
 * each control's rectangle; the tests follow that path from DialogFont through DialogUnits to
 * ApplyDialogTemplate. Templates are also checked as plain data, and finally against the screen,
 * where a modal dialog too large for it has to be laid out in smaller units. Font metrics and
 * screen size come from the running desktop, so expected pixels are computed at run time or given
 * as wide bounds.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include "platform/DialogBuilder.h"
#include "platform/DialogUnits.h"
#include "res/DialogTemplates.h"

namespace {

TEST(DialogFont, MapsTemplateFacesToCjkCapableFonts) {
    struct FaceCase {
        const char* face;
        int pointSize;
        const char* cjkFamily;
    };
    const FaceCase cases[] = {
        {"宋体", 9, "Noto Serif CJK SC"},
        {"MS Shell Dlg", 8, "Noto Sans CJK SC"},
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.face);
        const QFont font = platform::DialogFont(c.face, c.pointSize);
        EXPECT_EQ(font.pointSize(), c.pointSize);
        // families() is the list asked for, so this holds whether or not the font is installed;
        // QFontInfo below tells what the system really chose.
        EXPECT_TRUE(font.families().contains(QString::fromUtf8(c.cjkFamily)));
    }
    // The Chinese dialog face is the CJK serif itself where the desktop has it.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Serif CJK SC"))) {
        EXPECT_EQ(QFontInfo(platform::DialogFont("宋体", 9)).family(),
                  QStringLiteral("Noto Serif CJK SC"));
    }
}

TEST(DialogUnits, FollowAverageLetterWidthAndFontHeight) {
    const QFont font = platform::DialogFont("MS Shell Dlg", 8);
    const platform::DialogUnits units(font);
    const QFontMetrics metrics(font);
    const double average = metrics.horizontalAdvance(QStringLiteral(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                           52.0;
    // BaseX is a whole number and may differ from the average by rounding, up to 0.5, plus a trace
    // for floating point. Letters 377 pixels wide in all average 7.25, so 7 passes and 8 does not.
    EXPECT_NEAR(units.BaseX(), average, 0.5 + 1e-9);
    EXPECT_EQ(units.BaseY(), metrics.height());
    // A base unit covers 4 dialog units across and 8 down, so these counts must map back to it
    // exactly.
    EXPECT_EQ(units.MapX(4), units.BaseX());
    EXPECT_EQ(units.MapY(8), units.BaseY());
    EXPECT_EQ(units.MapRect(0, 0, 4, 8), QRect(0, 0, units.BaseX(), units.BaseY()));
}

TEST(DialogUnits, GrowWithTheFont) {
    const platform::DialogUnits small(platform::DialogFont("MS Shell Dlg", 8));
    const platform::DialogUnits large(platform::DialogFont("MS Shell Dlg", 16));
    EXPECT_GT(large.BaseX(), small.BaseX());
    EXPECT_GT(large.BaseY(), small.BaseY());
    // At a base of 6 pixels, 311 units across come to 311 * 6 / 4, about 466 pixels; a larger base
    // enlarges the whole dialog.
    const QSize smallSize = small.MapSize(311, 121);
    const QSize largeSize = large.MapSize(311, 121);
    EXPECT_GT(largeSize.width(), smallSize.width());
    EXPECT_GT(largeSize.height(), smallSize.height());
}

// Works on the template data in dialog units, before a font or screen plays a part, so a misplaced
// control fails on every machine alike.
TEST(DialogTemplates, EveryControlLiesInsideItsDialog) {
    for (const platform::DialogTemplate* tmpl :
         {&res::kAboutTemplate, &res::kMainTemplate, &res::kToolBarTemplate,
          &res::kSelectDeviceTemplate, &res::kPreviewTemplate, &res::kOptionsTemplate}) {
        SCOPED_TRACE(tmpl->id);
        for (const platform::ControlTemplate& c : tmpl->controls) {
            // A drop-down list's height includes its open list; its closed box must fit.
            const int cy = c.kind == platform::ControlKind::kDropDownList ? 14 : c.cy;
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            // x + cx is the first unit past the control, so one that touches the dialog's edge
            // still fits.
            EXPECT_LE(c.x + c.cx, tmpl->cx);
            EXPECT_LE(c.y + cy, tmpl->cy);
        }
    }
}

TEST(DialogTemplates, CameraSelectionMapsToATidyDialog) {
    QDialog dlg;
    const auto controls = platform::ApplyDialogTemplate(&dlg, res::kSelectDeviceTemplate);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("请选择视频设备"));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    // Readable on a common screen: wider than the list's fixed columns, smaller than the screen.
    EXPECT_GT(dlg.width(), 400);
    EXPECT_LT(dlg.width(), 1000);
    EXPECT_GT(dlg.height(), 150);
    EXPECT_LT(dlg.height(), 450);

    // OK, Cancel, the list and the four source buttons make 7. The map is keyed by control id, and
    // at() throws for an id it lacks, so a missing control fails the test instead of giving a null
    // pointer.
    ASSERT_EQ(controls.size(), 7u);
    const QRect ok = controls.at(1)->geometry();
    const QRect cancel = controls.at(2)->geometry();
    const QRect list = controls.at(1001)->geometry();
    const QRect client = dlg.rect();
    for (const QRect& r : {ok, cancel, list}) {
        EXPECT_TRUE(client.contains(r));
    }
    EXPECT_FALSE(ok.intersects(cancel));
    EXPECT_LT(ok.right(), cancel.left());
    EXPECT_LT(list.bottom(), ok.top());
    // The source buttons stand in a column beside the list, one below the other.
    int above = list.top() - 1;
    for (const int id :
         {res::IDC_ADD_NETWORK, res::IDC_ADD_FILE, res::IDC_EDIT_SOURCE, res::IDC_REMOVE_SOURCE}) {
        SCOPED_TRACE(id);
        const QRect button = controls.at(id)->geometry();
        EXPECT_TRUE(client.contains(button));
        EXPECT_GT(button.left(), list.right());
        EXPECT_GT(button.top(), above);
        // The next button must start below this one's last row. The first was compared with the
        // row above the list's top, which lets it line up with the list.
        above = button.bottom();
    }
    // Each button holds its caption.
    const QFontMetrics metrics(dlg.font());
    for (const int id : {res::IDOK, res::IDCANCEL, res::IDC_ADD_NETWORK, res::IDC_ADD_FILE,
                         res::IDC_EDIT_SOURCE, res::IDC_REMOVE_SOURCE}) {
        const auto* button = qobject_cast<const QPushButton*>(controls.at(id));
        ASSERT_NE(button, nullptr);
        EXPECT_GT(button->height(), metrics.height());
        EXPECT_GT(button->width(), metrics.horizontalAdvance(button->text())) << id;
    }
}

TEST(DialogTemplates, ChildTemplatesMakeBorderlessChildren) {
    QWidget parent;
    // The panel has its parent before the template is applied; a child template must leave it
    // embedded and not turn it into a window of its own.
    QWidget panel(&parent);
    platform::ApplyDialogTemplate(&panel, res::kToolBarTemplate);
    EXPECT_FALSE(panel.isWindow());
    const platform::DialogUnits units = platform::UnitsOf(&panel);
    // These numbers repeat the template's entries in dialog units, here and for the photo button
    // below, so a new toolbar layout has to be entered in both places.
    EXPECT_EQ(panel.size(), units.MapSize(451, 32));
    const QWidget* photo = platform::GetDlgItem(&panel, 1002);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->geometry(), units.MapRect(84, 0, 39, 32));
}

}  // namespace

TEST(DialogFit, ADialogLargerThanTheScreenIsLaidOutSmallerWithItsButtonsOnIt) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Half as tall and as wide again as the screen at the template's own font.
    const platform::DialogUnits units(platform::DialogFont("MS Shell Dlg", 8));
    // Pixels * 4 / BaseX gives units across, and 3 / 2 makes them one and a half screens: 800
    // pixels at a base of 6 give 800 units, which map to 1200 pixels. Multiplying before dividing
    // keeps the loss of integer division small.
    const int cx = 3 * available.width() * 4 / 2 / units.BaseX();
    const int cy = 3 * available.height() * 8 / 2 / units.BaseY();
    // Placed from the bottom right corner, the buttons would be the first to fall off the screen:
    // OK ends 60 units and Cancel 7 units before the right edge, both 6 above the bottom.
    const platform::ControlTemplate controls[] = {
        {1, platform::ControlKind::kDefPushButton, "确定", cx - 110, cy - 20, 50, 14},
        {2, platform::ControlKind::kPushButton, "取消", cx - 57, cy - 20, 50, 14},
    };
    const struct {
        platform::DialogStyle style;
        bool fits;
    } cases[] = {
        {platform::DialogStyle::kModalFrame, true},
        // A child is as large as its parent makes it; a resizable window is sized by its owner.
        {platform::DialogStyle::kChild, false},
    };
    for (const auto& c : cases) {
        const platform::DialogTemplate tmpl{900, "big", "MS Shell Dlg", 8,
                                            cx,  cy,    c.style,        controls};
        QDialog dlg;
        const auto made = platform::ApplyDialogTemplate(&dlg, tmpl);
        const bool inside = dlg.width() <= available.width() && dlg.height() <= available.height();
        // For the child style the dialog has to stay larger than the screen, so shrinking it there
        // would fail as well.
        EXPECT_EQ(inside, c.fits);
        // Only the fitted dialog has a smaller font and a new layout to check.
        if (!c.fits) {
            continue;
        }
        // Read as a fraction, since a fitted font may lie between whole point sizes.
        EXPECT_LT(dlg.font().pointSizeF(), 8.0);
        // Laid out in the smaller font's units, so every control keeps its place in the dialog.
        const platform::DialogUnits fitted = platform::UnitsOf(&dlg);
        for (const auto& control : controls) {
            QWidget* button = made.at(control.id);
            EXPECT_EQ(button->geometry(),
                      fitted.MapRect(control.x, control.y, control.cx, control.cy));
            EXPECT_TRUE(dlg.rect().contains(button->geometry()));
        }
    }
}

TEST(DialogFit, EveryDialogOfTheProgramFitsThisScreenAtItsOwnFont) {
    // The available geometry leaves out panels and docks, so the dialogs must fit the room a
    // window can really use.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const platform::DialogTemplate* tmpl :
         {&res::kAboutTemplate, &res::kSelectDeviceTemplate, &res::kOptionsTemplate}) {
        SCOPED_TRACE(tmpl->caption);
        QDialog dlg;
        platform::ApplyDialogTemplate(&dlg, *tmpl);
        EXPECT_LE(dlg.width(), available.width());
        EXPECT_LE(dlg.height(), available.height());
    }
}
