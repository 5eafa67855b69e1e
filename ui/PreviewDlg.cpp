#include "ui/PreviewDlg.h"

#include <QKeyEvent>

#include "platform/DialogBuilder.h"
#include "platform/EnterEscape.h"
#include "res/DialogTemplates.h"

CPreviewDlg::CPreviewDlg(QWidget* parent) : QWidget(parent) {
    platform::ApplyDialogTemplate(this, res::kPreviewTemplate);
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
