#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QTimer;

namespace platform {

// A status bar of panes with fixed right edges; a right edge of -1 reaches the bar's end.
class StatusBar : public QWidget {
    Q_OBJECT

  public:
    explicit StatusBar(QWidget* parent = nullptr);

    void SetParts(const std::vector<int>& rightEdges);
    // Sets the pane's text, which is also its tip.
    void SetText(int pane, const QString& text);
    // A longer tip than the text, until the next SetText.
    void SetToolTip(int pane, const QString& tip);
    QString Text(int pane) const;
    int PaneCount() const { return static_cast<int>(m_panes.size()); }
    // The pane's rectangle in the bar.
    QRect PaneRect(int pane) const;

    // Shows a message over the whole bar for `milliseconds`; the panes come back afterwards. A
    // newer message replaces one still showing.
    void ShowMessage(const QString& text, int milliseconds);
    // The message showing now; empty when the panes show.
    QString Message() const;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void PlacePanes();

    void ClearMessage();

    std::vector<int> m_edges;
    std::vector<QLabel*> m_panes;
    QLabel* m_message = nullptr;
    QTimer* m_messageTimer = nullptr;
};

}  // namespace platform
