#include "ui/ActivityStrip.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "recordings/RecordingLimits.h"

namespace {

// The share of the picture that fills a bar. Bars grow with the square root, so a small thing
// moving still shows.
constexpr double kFullBar = 25.0;

const QColor kBackground(236, 239, 243);
const QColor kStill(120, 150, 190);
const QColor kEvent(230, 120, 20);
const QColor kFace(210, 30, 30);

}  // namespace

double StripShare(const ActivityTrack::Second& second) {
    if (second.changed >= 0) {
        return second.changed;
    }
    return second.motion * kDefaultEventThreshold / kOlderEventMotion;
}

void PaintActivityStrip(QPainter& painter, const QRect& area, const ActivityTrack& track,
                        double durationSeconds, const EventRule& rule) {
    painter.save();
    painter.fillRect(area, kBackground);
    // Whatever the file or the database claims, the strip spans no more than a recording can.
    const double length =
        PlausibleSeconds(std::max(durationSeconds, static_cast<double>(track.Seconds())));
    if (length <= 0 || area.width() <= 0 || track.Seconds() == 0) {
        painter.restore();
        return;
    }
    const int faceBand = std::max(2, area.height() / 6);
    const int barSpace = area.height() - faceBand;
    const double perColumn = length / area.width();
    for (int x = 0; x < area.width(); ++x) {
        // Each column shows the busiest second it covers, so short events never vanish.
        const int from = static_cast<int>(std::floor(x * perColumn));
        const int to = std::max(from + 1, static_cast<int>(std::floor((x + 1) * perColumn)));
        const ActivityTrack::Second busiest = track.Busiest(from, to);
        const double share = std::min(1.0, std::sqrt(StripShare(busiest) / kFullBar));
        const int bar = static_cast<int>(std::lround(share * barSpace));
        if (bar > 0) {
            painter.fillRect(QRect(area.left() + x, area.bottom() + 1 - bar, 1, bar),
                             IsActive(busiest, rule) ? kEvent : kStill);
        }
        if (busiest.faces > 0) {
            painter.fillRect(QRect(area.left() + x, area.top(), 1, faceBand), kFace);
        }
    }
    painter.restore();
}
