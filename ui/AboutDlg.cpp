/*
 * Builds the dialog from a template and ties its OK button to accept(), so that DoModal can tell
 * OK from every other ending by the result of exec().
 */
#include "ui/AboutDlg.h"

#include <QPushButton>

#include "platform/DialogBuilder.h"
#include "platform/MessageBox.h"
#include "res/DialogTemplates.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const auto controls = platform::ApplyDialogTemplate(this, res::kAboutTemplate);
    auto* ok = qobject_cast<QPushButton*>(controls.at(res::IDOK));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    ok->setFocus();
}

int CAboutDlg::DoModal() {
    return exec() == Accepted ? platform::kIdOk : platform::kIdCancel;
}
