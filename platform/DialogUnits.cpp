#include "platform/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kCjkSans = "Noto Sans CJK SC";
constexpr const char* kCjkSerif = "Noto Serif CJK SC";

QStringList FamiliesFor(const char* face) {
    if (std::strcmp(face, "宋体") == 0) {
        return {kCjkSerif, "AR PL UMing CN", kCjkSans};
    }
    const QString desktopSans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (std::strcmp(face, "MS Shell Dlg") == 0 || std::strcmp(face, "MS Shell Dlg 2") == 0) {
        return {desktopSans, kCjkSans};
    }
    return {QString::fromUtf8(face), desktopSans, kCjkSans};
}

// Rounds like the Windows MulDiv: halves away from zero.
int Scale(int value, int base, int divisor) {
    return static_cast<int>(std::lround(static_cast<double>(value) * base / divisor));
}

}  // namespace

QFont DialogFont(const char* face, int pointSize) {
    QFont font;
    font.setFamilies(FamiliesFor(face));
    font.setPointSize(pointSize);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    // Average of the 52 letters, rounded to whole pixels as the dialog manager does.
    m_nBaseX = std::max(1, (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2);
    m_nBaseY = std::max(1, metrics.height());
}

int DialogUnits::MapX(int x) const {
    return Scale(x, m_nBaseX, 4);
}

int DialogUnits::MapY(int y) const {
    return Scale(y, m_nBaseY, 8);
}

QSize DialogUnits::MapSize(int cx, int cy) const {
    return {MapX(cx), MapY(cy)};
}

QRect DialogUnits::MapRect(int x, int y, int cx, int cy) const {
    // Map the edges, not the size, so neighbouring controls never overlap by rounding.
    const int left = MapX(x);
    const int top = MapY(y);
    return QRect(QPoint(left, top), QPoint(MapX(x + cx) - 1, MapY(y + cy) - 1));
}

}  // namespace platform
