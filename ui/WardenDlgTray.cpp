#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/WindowMessage.h"
#include "res/DialogTemplates.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "ui/ToolBarDlg.h"
#include "ui/UiLog.h"
#include "ui/WardenDlg.h"

namespace {

constexpr int kShowWindowItem = 0;

struct TrayEntry {
    int id;
    const char* text;
};

constexpr TrayEntry kTrayItems[] = {
    {kShowWindowItem, kTrayShowWindow}, {ID_START_MONITOR, kTrayStart},
    {ID_STOP_MONITOR, kTrayStop},       {ID_TAKE_PHOTO, kTrayPhoto},
    {ID_APP_EXIT, kTrayExit},
};

// The toolbar button each monitoring item follows.
int ButtonFor(int id) {
    switch (id) {
        case ID_START_MONITOR:
            return res::IDC_START;
        case ID_STOP_MONITOR:
            return res::IDC_STOP;
        case ID_TAKE_PHOTO:
            return res::IDC_PHOTO;
        default:
            return 0;
    }
}

}  // namespace

void CWardenDlg::AddTrayIcon() {
    m_tray = new QSystemTrayIcon(m_hIcon, this);
    m_tray->setToolTip(QString::fromStdString(g_strTitle));
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) {
                    platform::SendWindowMessage(this, WM_TRAY_NOTIFY, kTrayIconId,
                                                WM_LBUTTONDBLCLK);
                }
            });

    m_trayMenu = new QMenu(this);
    for (const TrayEntry& item : kTrayItems) {
        QAction* action = m_trayMenu->addAction(QString::fromUtf8(item.text));
        if (item.id == ID_APP_EXIT) {
            m_trayMenu->insertSeparator(action);
        }
        m_trayItems[item.id] = action;
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            if (id == kShowWindowItem) {
                ShowFromTray();
            } else if (id == ID_STOP_MONITOR) {
                StopMonitoring("the tray menu");
            } else {
                OnCommand(id);
            }
        });
    }
    m_trayMenu->setDefaultAction(m_trayItems[kShowWindowItem]);
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] { UpdateTrayMenu(); });
    UpdateTrayMenu();
    m_tray->setContextMenu(m_trayMenu);
    m_tray->show();
}

void CWardenDlg::UpdateTrayMenu() {
    for (const auto& [id, action] : m_trayItems) {
        const int button = ButtonFor(id);
        if (button != 0) {
            action->setEnabled(m_toolBar && m_toolBar->IsButtonEnabled(button));
        }
    }
}

QAction* CWardenDlg::TrayItem(int id) const {
    const auto it = m_trayItems.find(id);
    return it == m_trayItems.end() ? nullptr : it->second;
}

intptr_t CWardenDlg::OnTrayNotify(uintptr_t, intptr_t lParam) {
    if (lParam == WM_LBUTTONDBLCLK) {
        ShowFromTray();
    }
    return 0;
}

void CWardenDlg::ShowFromTray() {
    m_bStayHidden = 0;
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}
