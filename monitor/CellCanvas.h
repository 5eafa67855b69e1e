#pragma once

#include <QImage>

#include <functional>
#include <optional>

namespace platform {
class DeviceContext;
}

// Where a camera's picture goes: the back buffer of its preview cell. The user interface owns
// the cell and repaints it from the buffer, so the picture survives repaints; the capture thread
// only ever draws into the buffer.
class CellCanvas {
  public:
    virtual ~CellCanvas() = default;

    // Runs `draw` on the back buffer, sized width x height, while holding the buffer's lock; then
    // asks the cell to repaint. Sizes below 1 draw nothing.
    virtual void Paint(int width, int height,
                       const std::function<void(platform::DeviceContext&)>& draw) = 0;

    // False while nobody can see the cell (its window is minimised or hidden behind the tray,
    // or the cell is covered, and no remote viewer watches it): a camera then draws nothing
    // into it. From any thread.
    virtual bool Shown() const { return true; }

    // A remote viewer watches the cell: it is drawn even while nobody here can see it. On the
    // thread that shows the run.
    virtual void SetWatched(bool) {}
    // What the cell shows now, for a remote viewer; none while it is older than the camera's
    // newest picture (not drawn since it is watched). On the thread that shows the run.
    virtual std::optional<QImage> CurrentPicture() const { return QImage(); }
};
