#include "ui/PreviewDlg.h"

#include <QKeyEvent>
#include <QPalette>

#include "platform/DialogBuilder.h"
#include "platform/EnterEscape.h"
#include "res/DialogTemplates.h"

CPreviewDlg::CPreviewDlg(QWidget* parent) : QWidget(parent) {
    platform::ApplyDialogTemplate(this, res::kPreviewTemplate);
    // A dark wall behind the camera cells, so an idle grid reads as "no picture".
    QPalette wall = palette();
    wall.setColor(QPalette::Window, QColor(0x2b, 0x2f, 0x36));
    wall.setColor(QPalette::WindowText, QColor(0xd8, 0xde, 0xe9));
    setPalette(wall);
    setAutoFillBackground(true);
}

bool CPreviewDlg::event(QEvent* e) {
    // Claiming the key here keeps shortcuts of the enclosing window from seeing it.
    if (e->type() == QEvent::ShortcutOverride && platform::IsEnterOrEscapeKey(e)) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void CPreviewDlg::keyPressEvent(QKeyEvent* e) {
    if (platform::IsEnterOrEscapeKey(e)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
