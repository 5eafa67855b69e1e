#pragma once

#include <QWidget>

namespace platform {

// A child panel of a window in which Enter and Escape go no further: they neither close nor
// hide the panel, nor reach the enclosing window's shortcuts.
class QuietPanel : public QWidget {
    Q_OBJECT

  public:
    explicit QuietPanel(QWidget* parent = nullptr) : QWidget(parent) {}

  protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace platform
