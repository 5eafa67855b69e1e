#pragma once

#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

#include "recordings/RecordingDay.h"

// The day at a glance: one strip per camera from midnight to midnight, each recording laid at
// its wall-clock time (the gaps between them left empty), the share of the picture changed as
// bars, events marked below them, faces above, the times of day along the top, the moment
// being played as a line and the clip's marks as a shaded span. A click asks to play that
// camera from that moment.
class DayTimeline : public QWidget {
    Q_OBJECT

  public:
    explicit DayTimeline(QWidget* parent = nullptr);

    // The day shown; it must stay alive while shown, and Refresh is called whenever its
    // recordings' lengths or activity change.
    void SetDay(const RecordingDay* day);
    void SetEvents(std::vector<DayEvent> events, const EventRule& rule);
    void Refresh();
    // The camera and moment being played; none hides the line.
    void SetPosition(std::optional<size_t> camera, std::optional<double> wall);
    void SetMarks(std::optional<double> in, std::optional<double> out);

    // The moment and camera under a point of the widget; none outside the strips.
    std::optional<double> WallAt(int x) const;
    std::optional<size_t> CameraAt(int y) const;
    // Where a moment and a camera's strip lie, for tests.
    int XOf(double wall) const;
    QRect StripRect(size_t camera) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void placeClicked(qulonglong camera, double wall);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    int LabelWidth() const;
    int AxisHeight() const;
    int RowHeight() const;
    QRect Area() const;  // where the strips lie, right of the names and below the axis
    // The strips without the position and marks, drawn once per change of the day or size.
    void DrawStrips();

    const RecordingDay* m_day = nullptr;
    std::vector<DayEvent> m_events;
    EventRule m_rule;
    std::optional<size_t> m_camera;
    std::optional<double> m_wall;
    std::optional<double> m_in;
    std::optional<double> m_out;
    QImage m_strips;  // at the device pixel ratio
    bool m_stale = true;
};
