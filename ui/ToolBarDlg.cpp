#include "ui/ToolBarDlg.h"

#include "platform/DialogBuilder.h"
#include "res/DialogTemplates.h"

CToolBarDlg::CToolBarDlg(QWidget* parent) : platform::QuietPanel(parent) {
    // The panel takes the template's size and font; its buttons come with their icons.
    platform::DialogTemplate panel = res::kToolBarTemplate;
    panel.controls = {};
    platform::ApplyDialogTemplate(this, panel);
    for (const auto& control : res::kToolBarTemplate.controls) {
        m_enabled[control.id] = true;
    }
}

void CToolBarDlg::EnableButton(int id, bool enable) {
    m_enabled[id] = enable;
    if (QWidget* button = platform::GetDlgItem(this, id)) {
        button->setEnabled(enable);
    }
}

bool CToolBarDlg::IsButtonEnabled(int id) const {
    const auto it = m_enabled.find(id);
    return it != m_enabled.end() && it->second;
}
