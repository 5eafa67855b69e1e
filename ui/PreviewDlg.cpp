#include "ui/PreviewDlg.h"

#include <QPalette>

#include "platform/DialogBuilder.h"
#include "res/DialogTemplates.h"

CPreviewDlg::CPreviewDlg(QWidget* parent) : platform::QuietPanel(parent) {
    platform::ApplyDialogTemplate(this, res::kPreviewTemplate);
    // A dark wall behind the camera cells, so an idle grid reads as "no picture".
    QPalette wall = palette();
    wall.setColor(QPalette::Window, QColor(0x2b, 0x2f, 0x36));
    wall.setColor(QPalette::WindowText, QColor(0xd8, 0xde, 0xe9));
    setPalette(wall);
    setAutoFillBackground(true);
}
