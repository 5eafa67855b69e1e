/*
 * Draws a recording's activity with a mark at the current position and turns left clicks and drags
 * into seek requests. The setters only store their value and ask for a repaint, and paintEvent
 * draws from what is stored. Painting and SecondsAt both rely on StripRect and Length, so the mark
 * and the mouse agree on where a moment lies. A click doesn't move the mark: that takes a call of
 * SetPosition.
 */
#include "ui/ActivitySeekBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "recordings/RecordingLimits.h"
#include "ui/ActivityStrip.h"

ActivitySeekBar::ActivitySeekBar(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("活动：条高为画面变化，橙色为事件，红色为人脸；点击跳转"));
}

void ActivitySeekBar::SetTrack(std::shared_ptr<const ActivityTrack> track, double durationSeconds) {
    m_track = std::move(track);
    m_duration = PlausibleSeconds(durationSeconds);
    update();
}

void ActivitySeekBar::SetPosition(double seconds) {
    m_position = PlausibleSeconds(seconds);
    update();
}

double ActivitySeekBar::Length() const {
    return PlausibleSeconds(std::max(m_duration, m_track ? double(m_track->Seconds()) : 0.0));
}

void ActivitySeekBar::SetRule(const EventRule& rule) {
    m_rule = rule;
    update();
}

QRect ActivitySeekBar::StripRect() const {
    return rect().adjusted(4, 4, -4, -4);
}

double ActivitySeekBar::SecondsAt(int x) const {
    const QRect strip = StripRect();
    const double length = Length();
    // Keeps the division below from dividing by zero in a strip one pixel wide.
    if (strip.width() <= 1 || length <= 0) {
        return 0;
    }
    // A strip from 4 to 404 is 401 wide, so x = 104 gives 100 / 400 = 0.25, or 50 s of 200. Drags
    // beyond the ends are held at the first or last moment.
    const double share = std::clamp(double(x - strip.left()) / (strip.width() - 1), 0.0, 1.0);
    return share * length;
}

void ActivitySeekBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect strip = StripRect();
    const ActivityTrack empty;
    PaintActivityStrip(painter, strip, m_track ? *m_track : empty, m_duration, m_rule);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(strip.adjusted(0, 0, -1, -1));
    const double length = Length();
    if (length > 0) {
        const int x = strip.left() + static_cast<int>(std::clamp(m_position / length, 0.0, 1.0) *
                                                      (strip.width() - 1));
        painter.fillRect(QRect(x - 1, rect().top(), 3, rect().height()), QColor(20, 20, 20));
    }
}

void ActivitySeekBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        emit seekRequested(SecondsAt(e->position().toPoint().x()));
    }
}

void ActivitySeekBar::mouseMoveEvent(QMouseEvent* e) {
    // Move events report no single button, so the held ones are tested.
    if (e->buttons() & Qt::LeftButton) {
        emit seekRequested(SecondsAt(e->position().toPoint().x()));
    }
}
