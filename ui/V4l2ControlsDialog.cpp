#include "ui/V4l2ControlsDialog.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>

#include "platform/DialogBuilder.h"

namespace {

QString NameOf(const v4l2_queryctrl& control) {
    const auto* name = reinterpret_cast<const char*>(control.name);
    return QString::fromUtf8(name, static_cast<int>(strnlen(name, sizeof(control.name))));
}

}  // namespace

V4l2ControlsDialog::V4l2ControlsDialog(V4l2Io& io, int fd, const QString& title, QWidget* parent)
    : QDialog(parent), m_io(io), m_fd(fd), m_form(new QFormLayout) {
    setWindowTitle(title);
    // A camera with many controls scrolls them, so the dialog and its button stay on the screen.
    auto* controls = new QWidget;
    controls->setLayout(m_form);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);

    v4l2_queryctrl control{};
    control.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (m_io.Ioctl(m_fd, VIDIOC_QUERYCTRL, &control) == 0) {
        if ((control.flags & V4L2_CTRL_FLAG_DISABLED) == 0 &&
            control.type != V4L2_CTRL_TYPE_CTRL_CLASS) {
            AddControl(control);
        }
        control.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    if (m_count == 0) {
        m_form->addRow(new QLabel(tr("此设备没有可调节的属性。")));
    }
    scroll->setWidget(controls);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // As large as the controls want, within the screen.
    const QMargins margins = layout->contentsMargins();
    QSize wanted(controls->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width(),
                 controls->sizeHint().height() + layout->spacing() + buttons->sizeHint().height());
    wanted += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize room = platform::RoomOnScreen(this);
    resize(room.isEmpty() ? wanted : wanted.boundedTo(room));
}

void V4l2ControlsDialog::AddControl(const v4l2_queryctrl& control) {
    v4l2_control current{};
    current.id = control.id;
    const int value =
        m_io.Ioctl(m_fd, VIDIOC_G_CTRL, &current) == 0 ? current.value : control.default_value;
    const unsigned id = control.id;
    QWidget* widget = nullptr;
    switch (control.type) {
        case V4L2_CTRL_TYPE_INTEGER: {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setRange(control.minimum, control.maximum);
            slider->setSingleStep(std::max(control.step, 1));
            slider->setValue(value);
            connect(slider, &QSlider::valueChanged, this, [this, id](int v) { SetControl(id, v); });
            widget = slider;
            break;
        }
        case V4L2_CTRL_TYPE_BOOLEAN: {
            auto* box = new QCheckBox;
            box->setChecked(value != 0);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { SetControl(id, on); });
            widget = box;
            break;
        }
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            AddMenu(control, value);
            return;
        case V4L2_CTRL_TYPE_BUTTON: {
            auto* button = new QPushButton(NameOf(control));
            connect(button, &QPushButton::clicked, this, [this, id] { SetControl(id, 1); });
            widget = button;
            break;
        }
        default:
            return;
    }
    widget->setObjectName(QStringLiteral("control%1").arg(id));
    widget->setEnabled((control.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) == 0);
    m_form->addRow(NameOf(control), widget);
    ++m_count;
}

void V4l2ControlsDialog::AddMenu(const v4l2_queryctrl& control, int value) {
    auto* combo = new QComboBox;
    for (int index = control.minimum; index <= control.maximum; ++index) {
        v4l2_querymenu item{};
        item.id = control.id;
        item.index = static_cast<unsigned>(index);
        if (m_io.Ioctl(m_fd, VIDIOC_QUERYMENU, &item) < 0) {
            continue;
        }
        const QString text =
            control.type == V4L2_CTRL_TYPE_MENU
                ? QString::fromUtf8(
                      reinterpret_cast<const char*>(item.name),
                      static_cast<int>(
                          strnlen(reinterpret_cast<const char*>(item.name), sizeof(item.name))))
                : QString::number(item.value);
        combo->addItem(text, index);
        if (index == value) {
            combo->setCurrentIndex(combo->count() - 1);
        }
    }
    const unsigned id = control.id;
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this, id, combo](int row) { SetControl(id, combo->itemData(row).toInt()); });
    combo->setObjectName(QStringLiteral("control%1").arg(id));
    combo->setEnabled((control.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) == 0);
    m_form->addRow(NameOf(control), combo);
    ++m_count;
}

void V4l2ControlsDialog::SetControl(unsigned id, int value) {
    v4l2_control c{};
    c.id = id;
    c.value = value;
    m_io.Ioctl(m_fd, VIDIOC_S_CTRL, &c);
}

void ShowV4l2ControlsDialog(V4l2Io& io, int fd, const std::string& title) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return;
    }
    V4l2ControlsDialog dialog(io, fd, QString::fromStdString(title) + QStringLiteral(" 属性"));
    dialog.exec();
}
