#pragma once

#include <QWidget>

#include <map>

// The strip of buttons along the top of the main window. Enter and Escape pressed in it go no
// further.
class CToolBarDlg : public QWidget {
    Q_OBJECT

  public:
    explicit CToolBarDlg(QWidget* parent = nullptr);

    // Enables or disables a button by its id; the menu's start item follows button 1000.
    void EnableButton(int id, bool enable);
    bool IsButtonEnabled(int id) const;

  protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    std::map<int, bool> m_enabled;
};
