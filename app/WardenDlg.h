#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"

// The main window.
class CWardenDlg : public QDialog, public platform::MessageTarget {
    Q_OBJECT

public:
    explicit CWardenDlg(const std::vector<std::string>& args, QWidget* parent = nullptr);
    ~CWardenDlg() override;

    // Runs the window modally; returns when it has been closed.
    int DoModal();

    intptr_t OnWindowMessage(const platform::WindowMessage& msg) override;

    int m_bAutoStart = 0;
    int m_bStayHidden = 0;

protected:
    bool event(QEvent* e) override;

private:
    std::unique_ptr<platform::WorkerThread> m_deleteThread;
};
