#include "app/WardenDlg.h"

#include "app/CommandLine.h"
#include "app/DeleteFileThread.h"
#include "app/Globals.h"
#include "app/Settings.h"

CWardenDlg::CWardenDlg(const std::vector<std::string>& args, QWidget* parent) : QDialog(parent) {
    g_strAppDir = GetAppDir();
    g_pMainDlg = this;
    m_bStayHidden = 0;
    m_bAutoStart = 0;

    const CommandLineForm form = ParseCommandLine(args);
    if (form.kind == CommandLineForm::kDelete) {
        // The worker keeps its own copy of the path.
        m_deleteThread = platform::StartWorkerThread(
            [path = form.deletePath](std::stop_token token) { return DeleteFileThread(path, token); });
    } else if (form.kind == CommandLineForm::kAuto) {
        m_bAutoStart = 1;
    }

    setWindowTitle(QString::fromStdString(g_strTitle));
    setSizeGripEnabled(true);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(800, 560);
}

CWardenDlg::~CWardenDlg() {
    if (g_pMainDlg == this) {
        g_pMainDlg = nullptr;
    }
}

int CWardenDlg::DoModal() { return exec(); }

bool CWardenDlg::event(QEvent* e) {
    if (platform::DispatchWindowMessage(e, *this)) {
        return true;
    }
    return QDialog::event(e);
}

intptr_t CWardenDlg::OnWindowMessage(const platform::WindowMessage&) { return 0; }
