#include "ui/PreviewCell.h"

#include <QPainter>

#include "platform/DeviceContext.h"

std::vector<QPointer<CPreviewCell>> g_pCellWnds;

CPreviewCell::CPreviewCell(const QString& name, QWidget* parent)
    : QWidget(parent), m_background(palette().color(QPalette::Window)) {
    setWindowTitle(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPreviewCell::Paint(int width, int height,
                         const std::function<void(platform::DeviceContext&)>& draw) {
    if (width < 1 || height < 1) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_buffer.width() != width || m_buffer.height() != height) {
            m_buffer = QImage(width, height, QImage::Format_RGB32);
            // Not palette(): the widget's own state is the user-interface thread's alone.
            m_buffer.fill(m_background);
        }
        platform::DeviceContext dc(m_buffer);
        draw(dc);
    }
    // One repaint waits at a time, however fast frames come.
    if (!m_repaintQueued.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_repaintQueued.store(false);
                update();
            },
            Qt::QueuedConnection);
    }
}

QImage CPreviewCell::Picture() const {
    std::lock_guard lock(m_mutex);
    return m_buffer.copy();
}

void CPreviewCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    {
        std::lock_guard lock(m_mutex);
        if (!m_buffer.isNull()) {
            painter.drawImage(0, 0, m_buffer);
            return;
        }
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     windowTitle() + QStringLiteral("\n尚无画面"));
}
