#pragma once

#include <QRect>

#include "recordings/ActivityTrack.h"

class QPainter;

// What a bar shows of a second: the percent of the picture changed; a second of an older
// version, which knows only the frame-to-frame change, as the share its threshold stood for.
double StripShare(const ActivityTrack::Second& second);

// Paints a recording's activity across `area`, its whole length from left to right: the share
// of the picture changed as bars (events under `rule` in a stronger colour) and seconds with
// faces as red marks along the top.
void PaintActivityStrip(QPainter& painter, const QRect& area, const ActivityTrack& track,
                        double durationSeconds, const EventRule& rule);
