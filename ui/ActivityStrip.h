#pragma once

#include <QRect>

#include "monitor/ActivityTrack.h"

class QPainter;

// Paints a recording's activity across `area`, its whole length from left to right: motion as
// bars (events, at or above `threshold`, in a stronger colour) and seconds with faces as red
// marks along the top.
void PaintActivityStrip(QPainter& painter, const QRect& area, const ActivityTrack& track,
                        double durationSeconds, double threshold);
