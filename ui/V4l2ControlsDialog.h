#pragma once

#include <string>

#include <QDialog>

#include "camera/V4l2Io.h"

class QFormLayout;
struct v4l2_queryctrl;

// The device's user controls (brightness, contrast, ...), each applied as soon as it changes.
class V4l2ControlsDialog : public QDialog {
    Q_OBJECT
  public:
    V4l2ControlsDialog(V4l2Io& io, int fd, const QString& title, QWidget* parent = nullptr);

    // Number of controls shown.
    int ControlCount() const { return m_count; }

  private:
    void AddControl(const v4l2_queryctrl& control);
    void AddMenu(const v4l2_queryctrl& control, int value);
    void SetControl(unsigned id, int value);

    V4l2Io& m_io;
    int m_fd;
    QFormLayout* m_form;
    int m_count = 0;
};

// Shows the controls dialog modally; does nothing off the user-interface thread.
void ShowV4l2ControlsDialog(V4l2Io& io, int fd, const std::string& title);
