#pragma once

#include <map>

#include "platform/DialogTemplate.h"
#include "platform/DialogUnits.h"

class QWidget;

namespace platform {

// Lays a window out from its template: window kind, font, caption, client size, and every
// control created as its child at the template's rectangle. Returns the controls by id (those
// with kNoControlId are created but not listed). Report lists are ReportListView.
std::map<int, QWidget*> ApplyDialogTemplate(QWidget* dialog, const DialogTemplate& tmpl);

// The control with that id inside the dialog, or null.
QWidget* GetDlgItem(const QWidget* dialog, int id);

// The units the dialog's controls were placed with.
DialogUnits UnitsOf(const QWidget* dialog);

}  // namespace platform
