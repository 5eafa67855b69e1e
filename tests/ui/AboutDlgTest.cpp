#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "ModalRun.h"
#include "platform/DialogBuilder.h"
#include "ui/AboutDlg.h"

namespace {

TEST(AboutDlg, ShowsIconVersionAndDefaultOk) {
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("关于 Warden"));
    const platform::DialogUnits units = platform::UnitsOf(&dlg);
    EXPECT_EQ(dlg.size(), units.MapSize(235, 55));

    const QLabel* icon = nullptr;
    const QLabel* text = nullptr;
    for (const QLabel* label : dlg.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            icon = label;
        } else if (label->text() == QStringLiteral("Warden 1.0 版")) {
            text = label;
        }
    }
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(icon->geometry(), units.MapRect(11, 17, 20, 20));
    EXPECT_EQ(text->geometry(), units.MapRect(40, 10, 119, 8));
    // The program icon: drawn from resource 128, opaque in the middle.
    const QImage picture = icon->pixmap().toImage();
    EXPECT_GE(picture.width(), 16);
    EXPECT_GT(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 0);

    auto* ok = qobject_cast<QPushButton*>(platform::GetDlgItem(&dlg, 1));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), units.MapRect(178, 7, 50, 16));
}

TEST(AboutDlg, OkEscapeAndCloseBoxEndIt) {
    struct Way {
        const char* name;
        std::function<void(CAboutDlg&)> end;
        int result;
    };
    const Way ways[] = {
        {"ok button",
         [](CAboutDlg& d) { QTest::mouseClick(platform::GetDlgItem(&d, 1), Qt::LeftButton); }, 1},
        {"enter", [](CAboutDlg& d) { QTest::keyClick(&d, Qt::Key_Return); }, 1},
        {"escape", [](CAboutDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        {"close box", [](CAboutDlg& d) { d.close(); }, 2},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        CAboutDlg dlg;
        const ModalRun run = RunModal<CAboutDlg>(dlg, way.end);
        EXPECT_TRUE(run.interacted);
        EXPECT_FALSE(run.forced);
        EXPECT_EQ(run.result, way.result);
    }
}

}  // namespace
