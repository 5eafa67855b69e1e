#pragma once

#include "platform/QuietPanel.h"

// The borderless panel inside the main window that holds the preview cells. Enter and Escape
// pressed in it or in any window inside it go no further, so they never close or hide it.
class CPreviewDlg : public platform::QuietPanel {
    Q_OBJECT

  public:
    explicit CPreviewDlg(QWidget* parent = nullptr);
};
