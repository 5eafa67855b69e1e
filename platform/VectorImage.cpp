#include "platform/VectorImage.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace platform {

namespace {

bool IsSvg(const QString& path) {
    return path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
}

}  // namespace

QPixmap RenderImage(const QString& path, QSize size, qreal ratio) {
    if (size.isEmpty() || ratio <= 0) {
        return {};
    }
    const QSize pixels(static_cast<int>(std::lround(size.width() * ratio)),
                       static_cast<int>(std::lround(size.height() * ratio)));
    QImage image;
    if (IsSvg(path)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) {
            return {};
        }
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    } else {
        QImageReader reader(path);
        image = reader.read();
        if (image.isNull()) {
            return {};
        }
        if (image.size() != pixels) {
            image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QSize ImageSize(const QString& path) {
    if (IsSvg(path)) {
        QSvgRenderer renderer(path);
        return renderer.isValid() ? renderer.viewBox().size() : QSize();
    }
    return QImageReader(path).size();
}

}  // namespace platform
