#pragma once

#include <QWidget>

#include <memory>

#include "recordings/ActivityTrack.h"

// The player's seek bar: the recording's activity strip with the position on it. A click or a
// drag asks for that moment.
class ActivitySeekBar : public QWidget {
    Q_OBJECT

  public:
    explicit ActivitySeekBar(QWidget* parent = nullptr);

    void SetTrack(std::shared_ptr<const ActivityTrack> track, double durationSeconds);
    void SetPosition(double seconds);
    void SetRule(const EventRule& rule);
    double Duration() const { return m_duration; }
    // The moment at x, in seconds.
    double SecondsAt(int x) const;

    QSize sizeHint() const override { return {400, 44}; }
    QSize minimumSizeHint() const override { return {120, 32}; }

  signals:
    void seekRequested(double seconds);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

  private:
    QRect StripRect() const;
    // What the bar spans: the file's length or the activity's, whichever is longer.
    double Length() const;

    std::shared_ptr<const ActivityTrack> m_track;
    double m_duration = 0;
    double m_position = 0;
    EventRule m_rule;
};
