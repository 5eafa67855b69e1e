#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>

namespace platform {

// A list view in report style: rows of columns under headings, no tree, whole rows selected.
// Reports every completed left click with the cell it hit and whether it hit the row's check
// box; the check box itself toggles by the view's own behaviour.
class ReportListView : public QTreeWidget {
    Q_OBJECT

  public:
    explicit ReportListView(QWidget* parent = nullptr);

    // Width of the area the columns share, without the frame.
    int ClientWidth() const;

    // Where the check box of the cell is drawn, in viewport coordinates; empty without one.
    QRect CheckBoxRect(const QModelIndex& index) const;

  signals:
    void cellClicked(int row, int column, bool onCheckBox);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QPersistentModelIndex m_pressed;
};

}  // namespace platform
