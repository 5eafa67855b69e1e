#include "platform/ReportListView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace platform {

namespace {

// Gives the view the same option filling the delegate uses when it toggles a check box.
class OptionDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::initStyleOption;
    using QStyledItemDelegate::QStyledItemDelegate;
};

}  // namespace

ReportListView::ReportListView(QWidget* parent) : QTreeWidget(parent) {
    setItemDelegate(new OptionDelegate(this));
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int ReportListView::ClientWidth() const {
    ensurePolished();
    return contentsRect().width();
}

QRect ReportListView::CheckBoxRect(const QModelIndex& index) const {
    if (!index.isValid() || !index.data(Qt::CheckStateRole).isValid()) {
        return {};
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (auto* delegate = dynamic_cast<OptionDelegate*>(itemDelegateForIndex(index))) {
        delegate->initStyleOption(&option, index);
    }
    const QWidget* widget = option.widget ? option.widget : this;
    return widget->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget);
}

void ReportListView::mousePressEvent(QMouseEvent* event) {
    m_pressed = indexAt(event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
}

void ReportListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // A click is a press and a release of the left button on the same cell.
    const bool click = event->button() == Qt::LeftButton && index.isValid() && index == m_pressed;
    // Hit-test before the view handles the release: that may change the check state.
    const bool onCheckBox = click && CheckBoxRect(index).contains(pos);
    m_pressed = QPersistentModelIndex();
    QTreeWidget::mouseReleaseEvent(event);
    if (click) {
        emit cellClicked(index.row(), index.column(), onCheckBox);
    }
}

}  // namespace platform
