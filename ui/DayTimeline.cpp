#include "ui/DayTimeline.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/ActivityStrip.h"

namespace {

const QColor kBackground(246, 247, 249);
const QColor kGap(232, 234, 238);
const QColor kRecorded(206, 222, 242);
const QColor kLive(190, 226, 200);
const QColor kStill(120, 150, 190);
const QColor kEventBar(230, 120, 20);
const QColor kEventMark(214, 96, 0);
const QColor kFace(210, 30, 30);
const QColor kCursor(200, 0, 0);
const QColor kMarks(60, 120, 220, 60);
// The share of the picture that fills a bar; bars grow with the square root.
constexpr double kFullBar = 25.0;
// An event is marked at least this wide, so a short one shows on a whole day.
constexpr int kLeastEventWidth = 3;

QString HourText(double wall) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(wall * 1000))
        .toString(QStringLiteral("HH:mm"));
}

}  // namespace

DayTimeline::DayTimeline(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("点击从该时刻播放；橙色为事件，红色为人脸"));
}

void DayTimeline::SetDay(const RecordingDay* day) {
    m_day = day;
    m_events.clear();
    m_camera.reset();
    m_wall.reset();
    m_stale = true;
    updateGeometry();
    update();
}

void DayTimeline::SetEvents(std::vector<DayEvent> events, const EventRule& rule) {
    m_events = std::move(events);
    m_rule = rule;
    m_stale = true;
    update();
}

void DayTimeline::Refresh() {
    m_stale = true;
    update();
}

void DayTimeline::SetPosition(std::optional<size_t> camera, std::optional<double> wall) {
    if (camera == m_camera && wall && m_wall && XOf(*wall) == XOf(*m_wall)) {
        m_wall = wall;
        return;  // nothing moves on screen
    }
    m_camera = camera;
    m_wall = wall;
    update();
}

void DayTimeline::SetMarks(std::optional<double> in, std::optional<double> out) {
    m_in = in;
    m_out = out;
    update();
}

int DayTimeline::LabelWidth() const {
    const QFontMetrics metrics(font());
    int widest = metrics.horizontalAdvance(QStringLiteral("摄像头 00"));
    if (m_day != nullptr) {
        for (const DayCamera& camera : m_day->Cameras()) {
            widest =
                std::max(widest, metrics.horizontalAdvance(QString::fromStdString(camera.name)));
        }
    }
    return std::min(widest, metrics.averageCharWidth() * 18) + 12;
}

int DayTimeline::AxisHeight() const {
    return QFontMetrics(font()).height() + 6;
}

int DayTimeline::RowHeight() const {
    // Two lines of text a strip where there is room; down to one on a small or scaled screen.
    const int line = QFontMetrics(font()).height();
    const int rows = m_day != nullptr ? static_cast<int>(m_day->Cameras().size()) : 1;
    const int room = (height() - AxisHeight() - 4) / std::max(1, rows);
    return std::clamp(room, line + 4, line * 2 + 6);
}

QRect DayTimeline::Area() const {
    const int rows = m_day != nullptr ? static_cast<int>(m_day->Cameras().size()) : 0;
    const int left = LabelWidth();
    return QRect(left, AxisHeight(), std::max(1, width() - left - 8), rows * RowHeight());
}

QRect DayTimeline::StripRect(size_t camera) const {
    const QRect area = Area();
    const int row = RowHeight();
    return QRect(area.left(), area.top() + static_cast<int>(camera) * row + 2, area.width(),
                 row - 4);
}

int DayTimeline::XOf(double wall) const {
    const QRect area = Area();
    if (m_day == nullptr || m_day->End() <= m_day->Start()) {
        return area.left();
    }
    const double share = (wall - m_day->Start()) / (m_day->End() - m_day->Start());
    return area.left() + static_cast<int>(std::floor(std::clamp(share, 0.0, 1.0) * area.width()));
}

std::optional<double> DayTimeline::WallAt(int x) const {
    const QRect area = Area();
    if (m_day == nullptr || x < area.left() || x > area.right() + 1) {
        return std::nullopt;
    }
    const double share = double(x - area.left()) / std::max(1, area.width());
    return m_day->Start() + std::clamp(share, 0.0, 1.0) * (m_day->End() - m_day->Start());
}

std::optional<size_t> DayTimeline::CameraAt(int y) const {
    const QRect area = Area();
    if (m_day == nullptr || y < area.top() || y >= area.bottom() + 1) {
        return std::nullopt;
    }
    const auto camera = static_cast<size_t>((y - area.top()) / RowHeight());
    return camera < m_day->Cameras().size() ? std::optional<size_t>(camera) : std::nullopt;
}

QSize DayTimeline::sizeHint() const {
    const int rows = m_day != nullptr ? static_cast<int>(m_day->Cameras().size()) : 1;
    const int line = QFontMetrics(font()).height();
    return {720, AxisHeight() + std::max(1, rows) * (line * 2 + 6) + 4};
}

QSize DayTimeline::minimumSizeHint() const {
    // Every camera's strip stays in sight, up to eight of them, a line of text high each.
    const int rows = m_day != nullptr ? static_cast<int>(m_day->Cameras().size()) : 1;
    const int line = QFontMetrics(font()).height();
    return {LabelWidth() + 200, AxisHeight() + std::clamp(rows, 1, 8) * (line + 4) + 4};
}

void DayTimeline::resizeEvent(QResizeEvent*) {
    m_stale = true;
}

void DayTimeline::DrawStrips() {
    const qreal ratio = devicePixelRatioF();
    m_strips = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_strips.setDevicePixelRatio(ratio);
    m_strips.fill(Qt::transparent);
    m_stale = false;
    if (m_day == nullptr) {
        return;
    }
    QPainter painter(&m_strips);
    const QRect area = Area();
    const double span = std::max(1.0, m_day->End() - m_day->Start());
    const double perColumn = span / area.width();
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const EventRule& barRule = m_rule;
    std::vector<float> busiest(static_cast<size_t>(area.width()));
    std::vector<uint8_t> faces(static_cast<size_t>(area.width()));
    std::vector<uint8_t> active(static_cast<size_t>(area.width()));
    for (size_t c = 0; c < m_day->Cameras().size(); ++c) {
        const QRect strip = StripRect(c);
        painter.fillRect(strip, kGap);
        std::fill(busiest.begin(), busiest.end(), -1.0f);
        std::fill(faces.begin(), faces.end(), 0);
        std::fill(active.begin(), active.end(), 0);
        const std::vector<size_t>& list = m_day->Cameras()[c].recordings;
        for (size_t k = 0; k < list.size(); ++k) {
            const DayRecording& r = m_day->Recordings()[list[k]];
            double end = r.End();
            if (r.live) {
                end = std::max(end, std::min(now, m_day->End()));
            } else if (r.length <= 0) {
                // Its length not known yet: up to its camera's next recording, at most a minute.
                end = r.start + 60;
                if (k + 1 < list.size()) {
                    end = std::min(end, m_day->Recordings()[list[k + 1]].start);
                }
            }
            const int x0 = XOf(r.start);
            const int x1 = std::max(x0 + 1, XOf(end));
            painter.fillRect(QRect(x0, strip.top(), x1 - x0, strip.height()),
                             r.live ? kLive : kRecorded);
            if (!r.track) {
                continue;
            }
            for (const ActivityTrack::Second& row : r.track->Rows()) {
                const double at = r.start + row.second - m_day->Start();
                const int column = static_cast<int>(std::floor(at / perColumn));
                if (column < 0 || column >= area.width()) {
                    continue;
                }
                const auto i = static_cast<size_t>(column);
                busiest[i] = std::max(busiest[i], static_cast<float>(StripShare(row)));
                faces[i] = static_cast<uint8_t>(faces[i] | (row.faces > 0 ? 1 : 0));
                active[i] = static_cast<uint8_t>(active[i] | (IsActive(row, barRule) ? 1 : 0));
            }
        }
        const int faceBand = std::max(2, strip.height() / 8);
        const int eventBand = std::max(3, strip.height() / 6);
        const int barSpace = strip.height() - faceBand - eventBand;
        for (int x = 0; x < area.width(); ++x) {
            const auto i = static_cast<size_t>(x);
            if (busiest[i] > 0) {
                const double share = std::min(1.0, std::sqrt(busiest[i] / kFullBar));
                const int bar = std::max(1, static_cast<int>(std::lround(share * barSpace)));
                painter.fillRect(
                    QRect(area.left() + x, strip.bottom() + 1 - eventBand - bar, 1, bar),
                    active[i] != 0 ? kEventBar : kStill);
            }
            if (faces[i] != 0) {
                painter.fillRect(QRect(area.left() + x, strip.top(), 1, faceBand), kFace);
            }
        }
        for (const DayEvent& event : m_events) {
            if (event.camera != c) {
                continue;
            }
            const int x0 = XOf(event.start);
            const int x1 = std::max(x0 + kLeastEventWidth, XOf(event.end));
            painter.fillRect(QRect(x0, strip.bottom() + 1 - eventBand, x1 - x0, eventBand),
                             kEventMark);
        }
    }
}

void DayTimeline::paintEvent(QPaintEvent*) {
    if (m_stale || m_strips.size() != (QSizeF(size()) * devicePixelRatioF()).toSize()) {
        DrawStrips();
    }
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (m_day == nullptr || m_day->Cameras().empty()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("这一天没有录像"));
        return;
    }
    const QRect area = Area();
    const QFontMetrics metrics(font());
    // Hours along the top, as many as fit their labels.
    const double span = m_day->End() - m_day->Start();
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00")) + 12;
    int stepHours = 1;
    for (const int step : {1, 2, 3, 4, 6, 12, 24}) {
        stepHours = step;
        if (area.width() * step * 3600.0 / std::max(1.0, span) >= labelWidth) {
            break;
        }
    }
    painter.setPen(palette().color(QPalette::Text));
    for (double t = m_day->Start(); t < m_day->End() + 1; t += stepHours * 3600.0) {
        const int x = XOf(t);
        painter.setPen(QColor(200, 204, 210));
        painter.drawLine(x, area.top() - 3, x, area.bottom());
        painter.setPen(palette().color(QPalette::Text));
        if (x + labelWidth / 2 <= width()) {
            painter.drawText(QRect(x - labelWidth / 2, 0, labelWidth, area.top() - 3),
                             Qt::AlignCenter, HourText(t));
        }
    }
    painter.drawImage(QPoint(0, 0), m_strips);
    for (size_t c = 0; c < m_day->Cameras().size(); ++c) {
        const QRect strip = StripRect(c);
        const QRect name(2, strip.top(), area.left() - 6, strip.height());
        QFont font = painter.font();
        font.setBold(m_camera == c);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(QString::fromStdString(m_day->Cameras()[c].name),
                                            Qt::ElideRight, name.width()));
    }
    if (m_in || m_out) {
        const double from = m_in.value_or(m_out.value_or(0));
        const double to = m_out.value_or(from);
        const int x0 = XOf(std::min(from, to));
        const int x1 = std::max(x0 + 2, XOf(std::max(from, to)));
        painter.fillRect(QRect(x0, area.top(), x1 - x0, area.height()), kMarks);
    }
    if (m_wall) {
        const int x = XOf(*m_wall);
        painter.fillRect(QRect(x - 1, area.top() - 3, 2, area.height() + 3), kCursor);
        if (m_camera && *m_camera < m_day->Cameras().size()) {
            const QRect strip = StripRect(*m_camera);
            painter.fillRect(QRect(x - 3, strip.top(), 6, strip.height()), kCursor);
        }
    }
}

void DayTimeline::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = e->position().toPoint();
    const auto wall = WallAt(at.x());
    const auto camera = CameraAt(at.y());
    if (wall && camera) {
        emit placeClicked(*camera, *wall);
    }
}
