#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "platform/Geometry.h"

// Keeps the child widgets of a resizable parent in place when the parent changes size. Init
// records the parent's outer (frame) rectangle and the rectangles of its direct children; every
// OnParentSize recomputes each child from that record and its anchor flags, so the same parent
// size always gives the same child rectangles however often the parent was resized.
// User-interface thread only.
class CChildLayout {
  public:
    // Anchor flags, the same bits for both directions.
    enum : int {
        kKeepSize = 1,   // the child keeps its recorded extent
        kKeepNear = 2,   // the left or top edge keeps its recorded position
        kFollowFar = 4,  // the right or bottom edge keeps its distance from the parent's
    };

    CChildLayout() = default;

    // Records the parent and lists its current direct child widgets (top of the stacking order
    // first) with flags 0 and 0, replacing any earlier listing. A null parent lists nothing.
    void Init(QWidget* parent);

    // Sets the flags of the listed child; 1 when it is listed, 0 (and no change) otherwise.
    int SetFlags(QWidget* child, int horizontal, int vertical);

    // Moves every listed child for the parent's current size. Does nothing before Init or
    // once the parent is gone.
    void OnParentSize();

    // The rectangle the layout takes for a parent's outer one: its frame geometry.
    static platform::Rect OuterRect(const QWidget& widget);

  private:
    struct Entry {
        platform::Rect rect;  // at Init, in the parent's client coordinates
        QPointer<QWidget> child;
        const QWidget* identity = nullptr;  // compared by SetFlags, never dereferenced
        int horizontal = 0;
        int vertical = 0;
    };

    std::vector<Entry> m_entries;
    QPointer<QWidget> m_parent;
    platform::Rect m_parentRect;
};
