/*
 * Turns a dialog template into Qt widgets on a given dialog. The font is settled first, since
 * dialog units are measured from it and both the client size and the control rectangles are mapped
 * through them. Each control then comes from the caller's factory or the built-in defaults, is
 * placed, and is tagged with its id in a dynamic property. The id functions at the end work on
 * that same property, so they need no separate table.
 */
#include "platform/DialogBuilder.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "platform/ReportListView.h"
#include "platform/VectorImage.h"

namespace platform {

namespace {

// Shared by ApplyDialogTemplate, GetDlgItem and SetDlgCtrlID; all three must use the same name.
constexpr const char* kIdProperty = "dialogControlId";

Qt::WindowFlags FlagsFor(DialogStyle style) {
    switch (style) {
        case DialogStyle::kModalFrame:
            return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint;
        case DialogStyle::kResizable:
            return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
        case DialogStyle::kChild:
            break;
    }
    return Qt::Widget;
}

QWidget* CreatePicture(const ControlTemplate& control, QSize size, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The image is rendered for the parent's pixel ratio, so it stays sharp on scaled screens.
    label->setPixmap(
        RenderImage(QString::fromUtf8(control.text), size, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A drop-down list's template height includes its open list; the closed box is as tall as the
// style makes it, and the list shows as many items as that height holds.
void PlaceDropDownList(QComboBox* combo, const QRect& rect) {
    const int boxHeight = std::min(rect.height(), combo->sizeHint().height());
    combo->setGeometry(rect.x(), rect.y(), rect.width(), boxHeight);
    const int itemHeight = std::max(1, combo->fontMetrics().height() + 4);
    // With a template height of 100, a box of 24 and items of 20 pixels, (100 - 24) / 20 gives 3
    // visible items. A template no taller than the box still gets one.
    combo->setMaxVisibleItems(std::max(1, (rect.height() - boxHeight) / itemHeight));
}

// Makes the standard widget for a control kind. The rectangle only sizes an icon's picture here;
// the geometry itself is set afterwards by Place, which also handles widgets made by the factory.
QWidget* CreateControl(const ControlTemplate& control, const QRect& rect, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::kIcon: {
            // The picture keeps its proportions inside the rectangle, at its top left.
            const int side = std::min(rect.width(), rect.height());
            return CreatePicture(control, QSize(side, side), parent);
        }
        case ControlKind::kBitmap:
            // Rendered at the image's own size, matching the geometry Place gives it, so the
            // template's width and height play no part.
            return CreatePicture(control, ImageSize(text), parent);
        case ControlKind::kStaticText: {
            auto* label = new QLabel(text, parent);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::kDefPushButton:
        case ControlKind::kPushButton: {
            auto* button = new QPushButton(text, parent);
            button->setDefault(control.kind == ControlKind::kDefPushButton);
            return button;
        }
        case ControlKind::kReportList:
            return new ReportListView(parent);
        case ControlKind::kEdit:
            return new QLineEdit(parent);
        case ControlKind::kGroupBox: {
            // Drawn under the controls it frames, and never in the way of their clicks.
            auto* group = new QGroupBox(text, parent);
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            return group;
        }
        case ControlKind::kCheckBox:
            return new QCheckBox(text, parent);
        case ControlKind::kDropDownList:
            return new QComboBox(parent);
    }
    return new QWidget(parent);
}

void Place(QWidget* widget, const ControlTemplate& control, const QRect& rect) {
    switch (control.kind) {
        case ControlKind::kBitmap:
            // A bitmap control takes the bitmap's size.
            widget->setGeometry(QRect(rect.topLeft(), ImageSize(QString::fromUtf8(control.text))));
            break;
        case ControlKind::kDropDownList:
            // A factory may supply some other widget for this kind; it then gets the plain
            // rectangle.
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                PlaceDropDownList(combo, rect);
                break;
            }
            widget->setGeometry(rect);
            break;
        case ControlKind::kGroupBox:
            widget->setGeometry(rect);
            // Moves the frame beneath its siblings, whatever order the template lists them in.
            widget->lower();
            break;
        default:
            widget->setGeometry(rect);
            break;
    }
}

// A fixed-size dialog taller or wider than the screen would put its buttons out of reach: its
// template is laid out at a smaller font, so the whole dialog fits and keeps its proportions.
void FitFontToScreen(QWidget* dialog, const DialogTemplate& tmpl) {
    const QSize room = RoomOnScreen(dialog);
    if (room.isEmpty()) {
        return;
    }
    constexpr double kSmallestPoint = 5.0;
    QFont font = dialog->font();
    for (;;) {
        // Measured afresh on each pass, because the units change with the font.
        const QSize client = DialogUnits(font).MapSize(tmpl.cx, tmpl.cy);
        if (client.width() <= room.width() && client.height() <= room.height()) {
            break;
        }
        // The tighter side decides. At 9 points with 700 pixels of room for a client 800 high, the
        // ratio is 0.875, and 7.875 rounds down to 7.75 points.
        const double ratio = std::min(static_cast<double>(room.width()) / client.width(),
                                      static_cast<double>(room.height()) / client.height());
        if (font.pointSizeF() <= kSmallestPoint) {
            break;  // still readable, if not whole: the desktop lets the user move it
        }
        // Metrics round to whole pixels, so step at least a quarter point each time.
        const double next = std::max(
            kSmallestPoint,
            std::min(font.pointSizeF() - 0.25, std::floor(font.pointSizeF() * ratio * 4) / 4));
        font.setPointSizeF(next);
    }
    dialog->setFont(font);
}

}  // namespace

std::map<int, QWidget*> ApplyDialogTemplate(QWidget* dialog, const DialogTemplate& tmpl,
                                            const ControlFactory& factory) {
    // Set before the dialog is shown, since changing window flags hides a visible widget.
    dialog->setWindowFlags(FlagsFor(tmpl.style));
    dialog->setFont(DialogFont(tmpl.fontFace, tmpl.pointSize));
    dialog->setWindowTitle(QString::fromUtf8(tmpl.caption));
    if (tmpl.style == DialogStyle::kModalFrame) {
        FitFontToScreen(dialog, tmpl);
    }

    // Reads the font back from the dialog, as FitFontToScreen may have made it smaller.
    const DialogUnits units(dialog->font());
    const QSize client = units.MapSize(tmpl.cx, tmpl.cy);
    if (tmpl.style == DialogStyle::kModalFrame) {
        dialog->setFixedSize(client);
    } else {
        dialog->resize(client);
    }

    std::map<int, QWidget*> controls;
    for (const ControlTemplate& control : tmpl.controls) {
        const QRect rect = units.MapRect(control.x, control.y, control.cx, control.cy);
        // A factory can handle just some of the controls and return null for the rest, which then
        // get the standard widget.
        QWidget* widget = factory ? factory(control, dialog) : nullptr;
        if (!widget) {
            widget = CreateControl(control, rect, dialog);
        }
        Place(widget, control, rect);
        widget->setProperty(kIdProperty, control.id);
        // Controls without an id are created and placed but left out of the map. If an id is
        // repeated, the map keeps the last widget.
        if (control.id != kNoControlId) {
            controls[control.id] = widget;
        }
    }
    return controls;
}

QSize RoomOnScreen(const QWidget* dialog) {
    const QWidget* parent = dialog->parentWidget();
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        // The default QSize counts as empty, which FitFontToScreen takes as a sign to leave the
        // font alone.
        return {};
    }
    const int line = QFontMetrics(dialog->font()).height();
    // Keeps a margin that follows the dialog's font: with 1920x1040 available and a line of 16
    // pixels, the room is 1904x1008.
    return screen->availableGeometry().size() - QSize(line, 2 * line);
}

QWidget* GetDlgItem(const QWidget* dialog, int id) {
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kIdProperty);
        // The validity test matters for id 0, because an unset property would also convert to 0.
        // Just direct children are searched, so widgets nested inside a control are not found.
        if (value.isValid() && value.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

void SetDlgCtrlID(QWidget* control, int id) {
    control->setProperty(kIdProperty, id);
}

// Uses the font the dialog has now, so positions computed later agree with the template's controls
// even after the font was reduced.
DialogUnits UnitsOf(const QWidget* dialog) {
    return DialogUnits(dialog->font());
}

}  // namespace platform
