#pragma once

#include "platform/QuietPanel.h"

#include <map>

// The strip of buttons along the top of the main window. Enter and Escape pressed in it go no
// further.
class CToolBarDlg : public platform::QuietPanel {
    Q_OBJECT

  public:
    explicit CToolBarDlg(QWidget* parent = nullptr);

    // Enables or disables a button by its id; the menu's start item follows button 1000.
    void EnableButton(int id, bool enable);
    bool IsButtonEnabled(int id) const;

  private:
    std::map<int, bool> m_enabled;
};
