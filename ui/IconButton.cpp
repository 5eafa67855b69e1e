#include "ui/IconButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "platform/VectorImage.h"
#include "res/DialogTemplates.h"

CIconButton::CIconButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Hover needs every move, not only those with a button held.
    setMouseTracking(true);
    // Enter belongs to nobody in the panel; a focused button must not take it as a click.
    setAutoDefault(false);
    setDefault(false);
}

void CIconButton::SetIcon(int nIconId, int nWidth, int nHeight) {
    m_strIconPath = QString::fromUtf8(res::kIconResourcePattern).arg(nIconId);
    m_nIconWidth = nWidth;
    m_nIconHeight = nHeight;
    m_cached = QPixmap();

    const QFontMetrics metrics(font());
    m_nLineHeight = metrics.lineSpacing() > 0 ? metrics.lineSpacing() : 16;
    const int side = nHeight + m_nLineHeight + 4;
    setGeometry(QRect(geometry().topLeft(), QSize(side, side)));
    update();
}

QPixmap CIconButton::IconPixmap(qreal ratio) {
    const bool enabled = isEnabled();
    if (!m_cached.isNull() && m_cachedRatio == ratio && m_cachedEnabled == enabled) {
        return m_cached;
    }
    QPixmap pixmap =
        platform::RenderImage(m_strIconPath, QSize(m_nIconWidth, m_nIconHeight), ratio);
    if (!enabled && !pixmap.isNull()) {
        // The style's own greyed look, as other disabled icons on this desktop have it.
        QStyleOption option;
        option.initFrom(this);
        pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
        pixmap.setDevicePixelRatio(ratio);
    }
    m_cached = pixmap;
    m_cachedRatio = ratio;
    m_cachedEnabled = enabled;
    return m_cached;
}

void CIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawItem(painter, rect(), isDown());
}

void CIconButton::DrawItem(QPainter& painter, const QRect& rect, bool selected) {
    m_bPressed = selected ? 1 : 0;
    if (m_bHover) {
        DrawBorder(painter, rect);
    }

    // Drawn for the pixels of the real target (a widget may be rendered into a denser image).
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target =
        engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    const QPixmap icon = IconPixmap(target->devicePixelRatioF());
    if (!icon.isNull()) {
        const int x = (rect.width() - m_nIconWidth) / 2;
        painter.drawPixmap(QRect(rect.left() + x, rect.top(), m_nIconWidth, m_nIconHeight), icon);
    }

    const QString caption = text();
    if (!caption.isEmpty()) {
        painter.setPen(isEnabled() ? QColor(Qt::black) : DisabledTextColor());
        painter.setFont(font());
        QRect textRect = rect;
        textRect.setTop(rect.top() + m_nIconHeight + 2);
        painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }
}

void CIconButton::DrawBorder(QPainter& painter, const QRect& rect) {
    QColor topLeft = palette().color(QPalette::Light);
    QColor bottomRight = palette().color(QPalette::Dark);
    if (m_bPressed) {
        if (!m_bPressedEdge) {
            return;
        }
        std::swap(topLeft, bottomRight);
    }
    // One logical pixel wide, filled so it lands on whole device pixels on any screen.
    const int l = rect.left();
    const int t = rect.top();
    const int w = rect.width();
    const int h = rect.height();
    painter.fillRect(QRect(l, t, w, 1), topLeft);
    painter.fillRect(QRect(l, t, 1, h), topLeft);
    painter.fillRect(QRect(l, t + h - 1, w, 1), bottomRight);
    painter.fillRect(QRect(l + w - 1, t, 1, h), bottomRight);
}

void CIconButton::StartHover() {
    if (m_bHover || !isEnabled()) {
        return;
    }
    m_bHover = 1;
    update();
}

void CIconButton::mouseMoveEvent(QMouseEvent* e) {
    StartHover();
    // The button's own tracking still sees the move, so dragging off a held button lets go.
    QPushButton::mouseMoveEvent(e);
}

void CIconButton::enterEvent(QEnterEvent* e) {
    StartHover();
    QPushButton::enterEvent(e);
}

void CIconButton::leaveEvent(QEvent* e) {
    m_bHover = 0;
    update();
    QPushButton::leaveEvent(e);
}

void CIconButton::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) {
        // A disabled button does not react, so it shows no edge either.
        if (!isEnabled()) {
            m_bHover = 0;
        }
        update();
    }
    QPushButton::changeEvent(e);
}
