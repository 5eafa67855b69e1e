#include "monitor/LostSignal.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include <opencv2/imgproc.hpp>

cv::Mat LostSignalPicture(const GreyPlane& last, cv::Size size, const std::string& name) {
    cv::Mat picture(size, CV_8UC3, cv::Scalar(40, 40, 40));
    if (!last.levels.empty()) {
        cv::Mat grey;
        if (last.levels.size() != size) {
            cv::resize(last.levels, grey, size, 0, 0, cv::INTER_AREA);
        } else {
            grey = last.levels;
        }
        // Greyed and dimmed, so it can never be taken for a live picture; video-range levels
        // are stretched to full range on the way.
        const double stretch = last.videoRange ? 255.0 / 219.0 : 1.0;
        const double offset = last.videoRange ? -16.0 * stretch : 0.0;
        grey.convertTo(grey, CV_8U, 0.45 * stretch, 20 + 0.45 * offset);
        cv::cvtColor(grey, picture, cv::COLOR_GRAY2BGR);
    }
    QImage canvas(picture.data, picture.cols, picture.rows, static_cast<int>(picture.step[0]),
                  QImage::Format_BGR888);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(std::max(10, size.height / 12));
    font.setBold(true);
    const QString text =
        name.empty() ? QString::fromUtf8(kSignalLostText)
                     : QString::fromStdString(name) + "\n" + QString::fromUtf8(kSignalLostText);
    // White letters with a dark edge read on any picture.
    QPainterPath path;
    const QFontMetrics metrics(font);
    const QStringList lines = text.split('\n');
    const int lineHeight = metrics.height();
    int y = (size.height - lineHeight * static_cast<int>(lines.size())) / 2 + metrics.ascent();
    for (const QString& line : lines) {
        const int x = (size.width - metrics.horizontalAdvance(line)) / 2;
        path.addText(x, y, font, line);
        y += lineHeight;
    }
    painter.setPen(QPen(QColor(0, 0, 0), std::max(2.0, size.height / 120.0)));
    painter.drawPath(path);
    painter.fillPath(path, QColor(255, 255, 255));
    return picture;
}
