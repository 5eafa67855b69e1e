#include "ui/ToolBarDlg.h"

#include <QLoggingCategory>

#include <algorithm>
#include <string>

#include "platform/DialogBuilder.h"
#include "platform/EnterEscape.h"
#include "platform/WindowMessage.h"
#include "res/DialogTemplates.h"
#include "shell/Globals.h"
#include "shell/MessageIds.h"
#include "shell/Settings.h"
#include "ui/HelpCommands.h"
#include "ui/IconButton.h"
#include "ui/OptionsDlg.h"
#include "ui/UiLog.h"
#include "ui/WardenDlg.h"

namespace {

constexpr int kIconSize = 32;

struct ButtonIcon {
    int buttonId;
    int iconId;
};

constexpr ButtonIcon kButtonIcons[] = {
    {res::IDC_START, res::IDI_START},   {res::IDC_STOP, res::IDI_STOP},
    {res::IDC_PHOTO, res::IDI_PHOTO},   {res::IDC_OPTIONS, res::IDI_OPTIONS},
    {res::IDC_UPDATE, res::IDI_UPDATE}, {res::IDC_HELP, res::IDI_HELP},
};

}  // namespace

CToolBarDlg::CToolBarDlg(QWidget* parent) : platform::QuietPanel(parent) {
    const auto controls = platform::ApplyDialogTemplate(
        this, res::kToolBarTemplate,
        [](const platform::ControlTemplate& control, QWidget* panel) -> QWidget* {
            if (control.kind != platform::ControlKind::kPushButton) {
                return nullptr;
            }
            return new CIconButton(QString::fromUtf8(control.text), panel);
        });
    for (const auto& [id, widget] : controls) {
        auto* button = qobject_cast<CIconButton*>(widget);
        if (!button) {
            continue;
        }
        m_buttons[id] = button;
        button->installEventFilter(this);
        connect(button, &CIconButton::clicked, this, [this, id = id] { OnCommand(id); });
    }
    OnInitDialog();
}

void CToolBarDlg::OnInitDialog() {
    for (const ButtonIcon& entry : kButtonIcons) {
        if (CIconButton* button = Button(entry.buttonId)) {
            button->SetIcon(entry.iconId, kIconSize, kIconSize);
        }
    }
}

bool CToolBarDlg::eventFilter(QObject* watched, QEvent* e) {
    // Enter and Escape on a focused button neither click it nor reach any window.
    if (platform::IsEnterOrEscapeKey(e)) {
        e->accept();
        return true;
    }
    return platform::QuietPanel::eventFilter(watched, e);
}

CIconButton* CToolBarDlg::Button(int id) const {
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

int CToolBarDlg::NeededHeight() const {
    int height = 0;
    for (const auto& [id, button] : m_buttons) {
        height = std::max(height, button->geometry().bottom() + 1);
    }
    return height;
}

void CToolBarDlg::EnableButton(int id, bool enable) {
    CIconButton* button = Button(id);
    if (!button) {
        return;
    }
    const bool changed = button->isEnabledTo(this) != enable;
    button->setEnabled(enable);
    if (changed) {
        emit buttonEnabledChanged(id, enable);
    }
}

bool CToolBarDlg::IsButtonEnabled(int id) const {
    const CIconButton* button = Button(id);
    return button && button->isEnabledTo(this);
}

void CToolBarDlg::OnCommand(int id) {
    switch (id) {
        case res::IDC_START:
            OnStart();
            break;
        case res::IDC_STOP:
            OnStop();
            break;
        case res::IDC_PHOTO:
            OnPhoto();
            break;
        case res::IDC_OPTIONS:
            OnOptions();
            break;
        case res::IDC_UPDATE:
            OnUpdate();
            break;
        case res::IDC_HELP:
            OnHelp();
            break;
        default:
            break;
    }
}

void CToolBarDlg::OnStart() {
    if (g_pMainDlg) {
        platform::PostWindowMessage(g_pMainDlg, WM_START_MONITOR, 0, 0);
    }
}

void CToolBarDlg::OnStop() {
    if (g_pMainDlg) {
        g_pMainDlg->StopMonitoring("the toolbar");
    } else {
        g_nCaptureCommand.store(kCaptureStop);
    }
}

void CToolBarDlg::OnPhoto() {
    if (g_pMainDlg) {
        g_pMainDlg->TakePhotos();
    } else {
        m_shutter.Request(g_settings.m_strAppDir + "TakePhoto.wav");
    }
}

void CToolBarDlg::OnOptions() {
    // The main window shows what the options changed.
    if (auto* main = qobject_cast<CWardenDlg*>(window())) {
        main->OnOptions();
        return;
    }
    COptionsDlg dlg(window());
    dlg.DoModal();
}

void CToolBarDlg::OnUpdate() {
    if (g_pMainDlg) {
        g_pMainDlg->StartUpdateCheck(true);
    }
}

void CToolBarDlg::OnHelp() {
    OpenHelp();
}
