#include "ui/PreviewCell.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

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
        ++m_paints;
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

void CPreviewCell::showEvent(QShowEvent*) {
    m_mapped = true;
    UpdateShown();
}

void CPreviewCell::hideEvent(QHideEvent*) {
    // Also when the window is minimised: the window system unmaps it, and its widgets are told
    // so although they stay visible to Qt.
    m_mapped = false;
    UpdateShown();
}

void CPreviewCell::moveEvent(QMoveEvent*) {
    UpdateShown();
}

void CPreviewCell::resizeEvent(QResizeEvent*) {
    UpdateShown();
}

void CPreviewCell::UpdateShown() {
    // A cell pushed out of the preview host's area by a small window is covered.
    m_shown.store(m_mapped && isVisible() && !window()->isMinimized() &&
                  !visibleRegion().isEmpty());
}

QImage CPreviewCell::Picture() const {
    std::lock_guard lock(m_mutex);
    return m_buffer.copy();
}

void CPreviewCell::SetWatched(bool watched) {
    if (watched && !m_watched.load()) {
        std::lock_guard lock(m_mutex);
        m_paintsWhenWatched = m_paints;
    }
    m_watched.store(watched);
}

std::optional<QImage> CPreviewCell::CurrentPicture() const {
    std::lock_guard lock(m_mutex);
    if (!m_shown.load() && !(m_watched.load() && m_paints > m_paintsWhenWatched)) {
        return std::nullopt;
    }
    return m_buffer.copy();
}

void CPreviewCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    {
        std::lock_guard lock(m_mutex);
        if (!m_buffer.isNull()) {
            // Only what the picture leaves uncovered gets the background: the picture is
            // painted 25 times a second.
            const QRegion uncovered = QRegion(rect()) - QRegion(m_buffer.rect());
            for (const QRect& r : uncovered) {
                painter.fillRect(r, palette().color(QPalette::Window));
            }
            painter.drawImage(0, 0, m_buffer);
            DrawNamePlate(painter);
            return;
        }
    }
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                     windowTitle() + QStringLiteral("\n尚无画面"));
}

void CPreviewCell::DrawNamePlate(QPainter& painter) {
    const QString name = windowTitle();
    if (name.isEmpty()) {
        return;
    }
    // Readable on any picture: light text on a translucent dark plate in the top-left corner.
    // Drawn on the screen only, so recordings and photos stay as the camera saw them. Laid out
    // once and kept: the cell is painted with every frame.
    const QFontMetrics metrics(font());
    const int pad = std::max(2, metrics.height() / 5);
    const int room = width() - 4 * pad;
    if (room < metrics.averageCharWidth() * 2 || height() < metrics.height() + 2 * pad) {
        return;  // a cell too small for a readable name shows only the picture
    }
    const qreal ratio = devicePixelRatioF();
    if (m_plate.isNull() || m_plateName != name || m_plateRoom != room || m_plateFont != font() ||
        m_plate.devicePixelRatio() != ratio) {
        const QString shown = metrics.elidedText(name, Qt::ElideRight, room);
        const QSize size(metrics.horizontalAdvance(shown) + 2 * pad, metrics.height() + pad);
        m_plate = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        m_plate.setDevicePixelRatio(ratio);
        m_plate.fill(Qt::transparent);
        QPainter plate(&m_plate);
        plate.setFont(font());
        plate.fillRect(QRect(QPoint(0, 0), size), QColor(0, 0, 0, 150));
        plate.setPen(Qt::white);
        plate.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, shown);
        m_plateName = name;
        m_plateRoom = room;
        m_plateFont = font();
    }
    painter.drawImage(QPoint(pad, pad), m_plate);
}
