#pragma once

#include <map>

#include "monitor/PhotoShutter.h"
#include "platform/QuietPanel.h"

class CIconButton;

// The strip of buttons along the top of the main window: start and stop monitoring, take a
// photo, options, update check and help. Enter and Escape pressed in it go no further.
class CToolBarDlg : public platform::QuietPanel {
    Q_OBJECT

  public:
    explicit CToolBarDlg(QWidget* parent = nullptr);

    // Enables or disables a button by its id; the menu's start item follows button 1000. The
    // panel itself never changes a button's state.
    void EnableButton(int id, bool enable);
    bool IsButtonEnabled(int id) const;

    CIconButton* Button(int id) const;
    // The height that shows every button whole, caption included, at this scale and font: the
    // lowest button's bottom.
    int NeededHeight() const;

    // The button commands, by button id.
    void OnCommand(int id);

  signals:
    void buttonEnabledChanged(int id, bool enabled);

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void OnInitDialog();
    void OnStart();
    void OnStop();
    void OnPhoto();
    void OnOptions();
    void OnUpdate();
    void OnHelp();

    std::map<int, CIconButton*> m_buttons;
    PhotoShutter m_shutter;
};
