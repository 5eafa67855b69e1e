#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>

#include "platform/DialogBuilder.h"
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
