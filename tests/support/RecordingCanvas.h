#pragma once

#include <QImage>

#include <atomic>
#include <mutex>

#include "monitor/CellCanvas.h"

// A preview cell's back buffer without a window: keeps what was drawn last.
class RecordingCanvas : public CellCanvas {
  public:
    void Paint(int width, int height,
               const std::function<void(platform::DeviceContext&)>& draw) override;
    QImage Picture() const;
    int Paints() const { return m_paints.load(); }

  private:
    mutable std::mutex m_mutex;
    QImage m_image;
    std::atomic<int> m_paints{0};
};
