#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace platform {

// Draws an image resource at `size` logical pixels for a screen of the given pixel ratio, so it
// stays sharp on dense screens. SVG files are rendered at the final pixel size; other images are
// scaled smoothly. A null pixmap when the resource cannot be read.
QPixmap RenderImage(const QString& path, QSize size, qreal ratio);

// The image's own size in logical pixels (an SVG's view box, a bitmap's pixels); empty when it
// cannot be read.
QSize ImageSize(const QString& path);

}  // namespace platform
