#pragma once

#include <functional>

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
};
