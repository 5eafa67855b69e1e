#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QString>

class QPainter;

// A push button that draws itself: an icon at the top, its caption below, and a thin raised
// edge while the mouse pointer is over it. Disabled, the icon is greyed and the caption grey.
class CIconButton : public QPushButton {
    Q_OBJECT

  public:
    explicit CIconButton(const QString& text = {}, QWidget* parent = nullptr);

    // Loads icon resource `nIconId` at nWidth x nHeight pixels and makes the button a square
    // whose side is the icon height + one line of text + 4, keeping its top-left corner.
    void SetIcon(int nIconId, int nWidth, int nHeight);

    bool IsHovering() const { return m_bHover != 0; }
    // The text line height SetIcon measured.
    int LineHeight() const { return m_nLineHeight; }

    // Caption colour of a disabled button.
    static QColor DisabledTextColor() { return QColor(120, 127, 127); }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

    // Draws the whole button into `rect`; `selected` while it is held down.
    virtual void DrawItem(QPainter& painter, const QRect& rect, bool selected);
    void DrawBorder(QPainter& painter, const QRect& rect);

  private:
    void StartHover();
    // The icon for a target of that pixel ratio, in the current state.
    QPixmap IconPixmap(qreal ratio);

    int m_bHover = 0;
    QString m_strIconPath;
    int m_bPressed = 0;
    // Pressed under the pointer, the edge shows sunken.
    int m_bPressedEdge = 1;
    int m_nIconWidth = 0;
    int m_nIconHeight = 0;
    int m_nLineHeight = 16;

    // Rendered icons, kept while the screen's pixel ratio and the state stay the same.
    QPixmap m_cached;
    qreal m_cachedRatio = 0;
    bool m_cachedEnabled = true;
};
