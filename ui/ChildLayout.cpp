#include "ui/ChildLayout.h"

#include <QRect>

#include <cmath>
#include <limits>

namespace {

// Truncation toward zero, held inside the int range so absurd ratios cannot overflow.
int Truncate(double value) {
    constexpr double kMin = std::numeric_limits<int>::min();
    constexpr double kMax = std::numeric_limits<int>::max();
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= kMin) {
        return std::numeric_limits<int>::min();
    }
    if (value >= kMax) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(value);
}

// A parent recorded with no extent has no size ratio; it is taken as 1 rather than dividing
// by zero.
double Ratio(int current, int recorded) {
    return recorded > 0 ? static_cast<double>(current) / recorded : 1.0;
}

struct Span {
    int nearEdge;
    int farEdge;
};

Span Place(int nearEdge, int farEdge, int flags, double ratio, int delta) {
    Span s{};
    if (flags & CChildLayout::kKeepNear) {
        s.nearEdge = nearEdge;
    } else if ((flags & CChildLayout::kKeepSize) && (flags & CChildLayout::kFollowFar)) {
        s.nearEdge = nearEdge + delta;
    } else {
        s.nearEdge = Truncate(nearEdge * ratio);
    }
    if (flags & CChildLayout::kFollowFar) {
        s.farEdge = farEdge + delta;
    } else if (flags & CChildLayout::kKeepSize) {
        s.farEdge = s.nearEdge + (farEdge - nearEdge);
    } else {
        s.farEdge = Truncate((farEdge - nearEdge) * ratio + s.nearEdge);
    }
    return s;
}

platform::Rect ToRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

}  // namespace

platform::Rect CChildLayout::OuterRect(const QWidget& widget) {
    // The desktop's frame is known only once a window is shown, so the frame would count as
    // growth after the first show; the rectangle inside it is stable.
    return ToRect(widget.geometry());
}

void CChildLayout::Init(QWidget* parent) {
    m_parent = parent;
    m_entries.clear();
    if (!parent) {
        return;
    }
    m_parentRect = OuterRect(*parent);
    const QObjectList& children = parent->children();
    // children() runs from the bottom of the stacking order to the top.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (!child || child->isWindow()) {
            continue;
        }
        m_entries.push_back(Entry{ToRect(child->geometry()), child, child, 0, 0});
    }
}

int CChildLayout::SetFlags(QWidget* child, int horizontal, int vertical) {
    for (Entry& e : m_entries) {
        if (child && e.identity == child && e.child) {
            e.horizontal = horizontal;
            e.vertical = vertical;
            return 1;
        }
    }
    return 0;
}

void CChildLayout::OnParentSize() {
    if (!m_parent) {
        return;
    }
    const platform::Rect now = OuterRect(*m_parent);
    const double rx = Ratio(now.Width(), m_parentRect.Width());
    const double ry = Ratio(now.Height(), m_parentRect.Height());
    const int dW = now.Width() - m_parentRect.Width();
    const int dH = now.Height() - m_parentRect.Height();
    for (const Entry& e : m_entries) {
        if (!e.child) {
            continue;
        }
        const Span h = Place(e.rect.left, e.rect.right, e.horizontal, rx, dW);
        const Span v = Place(e.rect.top, e.rect.bottom, e.vertical, ry, dH);
        e.child->setGeometry(h.nearEdge, v.nearEdge, h.farEdge - h.nearEdge,
                             v.farEdge - v.nearEdge);
        e.child->update();
    }
}
