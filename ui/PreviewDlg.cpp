#include "ui/PreviewDlg.h"

#include <QKeyEvent>

#include "platform/DialogBuilder.h"
#include "res/DialogTemplates.h"

namespace {

bool IsSwallowedKey(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
}

}  // namespace

CPreviewDlg::CPreviewDlg(QWidget* parent) : QWidget(parent) {
    platform::ApplyDialogTemplate(this, res::kPreviewTemplate);
}

bool CPreviewDlg::event(QEvent* e) {
    // Claiming the key here keeps shortcuts of the enclosing window from seeing it.
    if (e->type() == QEvent::ShortcutOverride && IsSwallowedKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void CPreviewDlg::keyPressEvent(QKeyEvent* e) {
    if (IsSwallowedKey(e)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
