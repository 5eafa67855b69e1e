#pragma once

#include <QString>

#include <opencv2/core/types.hpp>

// Said in place of a recording's picture that is larger than any camera may send: it is never
// decoded, so a broken or hostile file cannot exhaust memory.
inline QString PictureTooLargeText(cv::Size size) {
    return QStringLiteral("录像画面过大（%1×%2），不予显示").arg(size.width).arg(size.height);
}
