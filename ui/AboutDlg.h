#pragma once

#include <QDialog>

// Names the program and its version. OK, Escape and the close box end it.
class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Runs the dialog; 1 when OK ended it, 2 otherwise.
    int DoModal();
};
