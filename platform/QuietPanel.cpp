#include "platform/QuietPanel.h"

#include <QKeyEvent>

#include "platform/EnterEscape.h"

namespace platform {

bool QuietPanel::event(QEvent* e) {
    // Claiming the key here keeps shortcuts of the enclosing window from seeing it.
    if (e->type() == QEvent::ShortcutOverride && IsEnterOrEscapeKey(e)) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void QuietPanel::keyPressEvent(QKeyEvent* e) {
    if (IsEnterOrEscapeKey(e)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace platform
