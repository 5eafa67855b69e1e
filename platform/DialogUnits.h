#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace platform {

// The font a dialog template names, mapped to fonts this desktop has: "宋体" to a CJK serif,
// "MS Shell Dlg" to the desktop's sans font; Chinese text always finds a CJK fallback.
QFont DialogFont(const char* face, int pointSize);

// Converts dialog units to pixels for one font: a horizontal unit is a quarter of the average
// width of the letters A-Z and a-z, a vertical unit an eighth of the font's height.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);

    // Average letter width and font height in pixels.
    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

    int MapX(int x) const;
    int MapY(int y) const;
    QSize MapSize(int cx, int cy) const;
    QRect MapRect(int x, int y, int cx, int cy) const;

  private:
    int m_nBaseX = 1;
    int m_nBaseY = 1;
};

}  // namespace platform
