#include "platform/StatusBar.h"

#include <QLabel>

namespace platform {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {}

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

void StatusBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlacePanes();
}

void StatusBar::PlacePanes() {
    for (int i = 0; i < PaneCount(); ++i) {
        m_panes[i]->setGeometry(PaneRect(i).adjusted(0, 1, -2, 0));
    }
}

}  // namespace platform
