#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>

#include "platform/DeviceContext.h"
#include "platform/DialogBuilder.h"
#include "ui/PreviewCell.h"
#include "ui/PreviewDlg.h"

namespace {

// The host inside a dialog whose default button and Escape would end it if a key got through.
class PreviewDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* ok = new QPushButton(QStringLiteral("OK"), &m_owner);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &m_owner, &QDialog::accept);
        m_host = new CPreviewDlg(&m_owner);
        m_cell = new QWidget(m_host);
        m_cell->setFocusPolicy(Qt::StrongFocus);
        m_owner.show();
    }

    QDialog m_owner;
    CPreviewDlg* m_host = nullptr;
    QWidget* m_cell = nullptr;
};

TEST_F(PreviewDlgTest, IsABorderlessChildOfTemplateSize) {
    EXPECT_FALSE(m_host->isWindow());
    EXPECT_TRUE(m_host->isVisible());
    EXPECT_EQ(m_host->size(), platform::UnitsOf(m_host).MapSize(375, 219));
}

TEST_F(PreviewDlgTest, EnterAndEscapeGoNoFurther) {
    for (QWidget* target : {static_cast<QWidget*>(m_host), m_cell}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(key);
            target->setFocus();
            QTest::keyClick(target, key);
            EXPECT_TRUE(m_owner.isVisible());
            EXPECT_EQ(m_owner.result(), 0);
            EXPECT_TRUE(m_host->isVisible());
        }
    }
}

// Outside the host Escape still ends the owner: the host guards only its own area.
TEST_F(PreviewDlgTest, OwnerStillTakesEscapeOutsideTheHost) {
    m_owner.setFocus();
    QTest::keyClick(&m_owner, Qt::Key_Escape);
    EXPECT_FALSE(m_owner.isVisible());
}

}  // namespace

namespace {

// Pixels of the area at least this light on every channel.
int LightPixels(const QImage& image, const QRect& area, int least) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += (c.red() >= least && c.green() >= least && c.blue() >= least) ? 1 : 0;
        }
    }
    return n;
}

}  // namespace

TEST(PreviewCellTest, LivePictureCarriesTheCameraNameOnTheScreenOnly) {
    QWidget host;
    host.resize(400, 300);
    auto* cell = new CPreviewCell(QStringLiteral("Entrance 入口"), &host);
    cell->setGeometry(0, 0, 320, 240);
    const QRect corner(0, 0, 160, 40);

    // Whatever the picture, the name stays readable: a dark plate under light text.
    for (const QColor background : {QColor(Qt::white), QColor(Qt::black), QColor(255, 255, 0)}) {
        SCOPED_TRACE(background.name().toStdString());
        cell->Paint(320, 240, [&](platform::DeviceContext& dc) {
            dc.Painter().fillRect(0, 0, 320, 240, background);
        });
        QImage screen(cell->size(), QImage::Format_RGB32);
        cell->render(&screen);
        int dark = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y) {
            for (int x = corner.left(); x <= corner.right(); ++x) {
                dark += qGray(screen.pixel(x, y)) < 110 ? 1 : 0;
            }
        }
        EXPECT_GT(dark, 200);
        EXPECT_GT(LightPixels(screen, corner, 200), 20);
        // Away from the corner the picture shows as drawn.
        EXPECT_EQ(screen.pixelColor(300, 220), background);
        // The picture itself (what recordings and photos take) has no name in it.
        const QImage picture = cell->Picture();
        EXPECT_EQ(picture.pixelColor(5, 5), background);
        EXPECT_EQ(picture.pixelColor(30, 12), background);
    }

    // A cell too small for a readable name shows only the picture.
    cell->setGeometry(0, 0, 12, 8);
    cell->Paint(12, 8,
                [](platform::DeviceContext& dc) { dc.Painter().fillRect(0, 0, 12, 8, Qt::white); });
    QImage tiny(cell->size(), QImage::Format_RGB32);
    cell->render(&tiny);
    EXPECT_EQ(LightPixels(tiny, tiny.rect(), 250), 12 * 8);
}
