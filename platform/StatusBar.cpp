#include "platform/StatusBar.h"

#include <QLabel>
#include <QTimer>

namespace platform {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    m_message = new QLabel(this);
    m_message->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_message->setIndent(3);
    m_message->setAutoFillBackground(true);  // covers the panes
    m_message->setTextFormat(Qt::PlainText);
    m_message->hide();
    m_messageTimer = new QTimer(this);
    m_messageTimer->setSingleShot(true);
    connect(m_messageTimer, &QTimer::timeout, this, [this] { ClearMessage(); });
}

void StatusBar::SetParts(const std::vector<int>& rightEdges) {
    for (QLabel* pane : m_panes) {
        pane->hide();
        pane->deleteLater();
    }
    m_panes.clear();
    m_edges = rightEdges;
    for (size_t i = 0; i < m_edges.size(); ++i) {
        auto* pane = new QLabel(this);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane->setIndent(3);
        pane->show();
        m_panes.push_back(pane);
    }
    PlacePanes();
}

void StatusBar::SetText(int pane, const QString& text) {
    if (pane >= 0 && pane < PaneCount()) {
        m_panes[pane]->setText(text);
        m_panes[pane]->setToolTip(text);
    }
}

void StatusBar::SetToolTip(int pane, const QString& tip) {
    if (pane >= 0 && pane < PaneCount()) {
        m_panes[pane]->setToolTip(tip);
    }
}

QString StatusBar::Text(int pane) const {
    return pane >= 0 && pane < PaneCount() ? m_panes[pane]->text() : QString();
}

QRect StatusBar::PaneRect(int pane) const {
    if (pane < 0 || pane >= PaneCount()) {
        return {};
    }
    const int left = pane == 0 ? 0 : m_edges[pane - 1];
    const int right = m_edges[pane] < 0 ? width() : m_edges[pane];
    return QRect(left, 0, std::max(0, right - left), height());
}

void StatusBar::ShowMessage(const QString& text, int milliseconds) {
    m_message->setProperty("fullText", text);
    m_message->setToolTip(text);
    m_message->raise();
    m_message->show();
    PlacePanes();
    m_messageTimer->start(milliseconds);
}

QString StatusBar::Message() const {
    return m_message->isVisibleTo(this) ? m_message->property("fullText").toString() : QString();
}

void StatusBar::ClearMessage() {
    m_message->hide();
    m_message->setProperty("fullText", QString());
}

void StatusBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlacePanes();
}

void StatusBar::PlacePanes() {
    for (int i = 0; i < PaneCount(); ++i) {
        m_panes[i]->setGeometry(PaneRect(i).adjusted(0, 1, -2, 0));
    }
    m_message->setGeometry(rect().adjusted(0, 1, -2, 0));
    // A long folder is shortened in its middle, where it says least.
    const QString text = m_message->property("fullText").toString();
    const int room = m_message->contentsRect().width() - 2 * m_message->indent();
    m_message->setText(m_message->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
}

}  // namespace platform
