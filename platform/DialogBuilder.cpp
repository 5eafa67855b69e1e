#include "platform/DialogBuilder.h"

#include <algorithm>

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "platform/ReportListView.h"

namespace platform {

namespace {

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

QWidget* CreateIcon(const ControlTemplate& control, const QRect& rect, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The picture keeps its proportions inside the rectangle, at its top left like an icon.
    const int side = std::min(rect.width(), rect.height());
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap pixmap =
        QPixmap(QString::fromUtf8(control.text))
            .scaled(QSize(side, side) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget* CreateControl(const ControlTemplate& control, const QRect& rect, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
        case ControlKind::kIcon:
            return CreateIcon(control, rect, parent);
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
    }
    return new QWidget(parent);
}

}  // namespace

std::map<int, QWidget*> ApplyDialogTemplate(QWidget* dialog, const DialogTemplate& tmpl) {
    dialog->setWindowFlags(FlagsFor(tmpl.style));
    dialog->setFont(DialogFont(tmpl.fontFace, tmpl.pointSize));
    dialog->setWindowTitle(QString::fromUtf8(tmpl.caption));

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
        QWidget* widget = CreateControl(control, rect, dialog);
        widget->setGeometry(rect);
        widget->setProperty(kIdProperty, control.id);
        if (control.id != kNoControlId) {
            controls[control.id] = widget;
        }
    }
    return controls;
}

QWidget* GetDlgItem(const QWidget* dialog, int id) {
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kIdProperty);
        if (value.isValid() && value.toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

DialogUnits UnitsOf(const QWidget* dialog) {
    return DialogUnits(dialog->font());
}

}  // namespace platform
