#pragma once

#include <functional>
#include <map>

#include "platform/DialogTemplate.h"
#include "platform/DialogUnits.h"

class QSize;
class QWidget;

namespace platform {

// Makes a control of the dialog's own class for a template entry, or returns null for the
// standard control of its kind.
using ControlFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;

// Lays a window out from its template: window kind, font, caption, client size, and every
// control created as its child at the template's rectangle. Returns the controls by id (those
// with kNoControlId are created but not listed). Report lists are ReportListView, edits
// QLineEdit, group boxes QGroupBox, check boxes QCheckBox, drop-down lists QComboBox.
std::map<int, QWidget*> ApplyDialogTemplate(QWidget* dialog, const DialogTemplate& tmpl,
                                            const ControlFactory& factory = {});

// The largest client size a dialog may take on the screen it opens on (its parent's), leaving room
// for the frame the desktop draws around it; empty without a screen. Fixed-size dialogs from a
// template are fitted into it; a dialog sized by hand bounds its size by it.
QSize RoomOnScreen(const QWidget* dialog);

// The control with that id inside the dialog, or null.
QWidget* GetDlgItem(const QWidget* dialog, int id);

// Gives a control made outside a template its id, so GetDlgItem finds it.
void SetDlgCtrlID(QWidget* control, int id);

// The units the dialog's controls were placed with.
DialogUnits UnitsOf(const QWidget* dialog);

}  // namespace platform
