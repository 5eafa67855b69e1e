#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "monitor/CellCanvas.h"

// A preview cell's back buffer without a window: keeps what was drawn last.
class RecordingCanvas : public CellCanvas {
  public:
    void Paint(int width, int height,
               const std::function<void(platform::DeviceContext&)>& draw) override;
    QImage Picture() const;
    int Paints() const { return m_paints.load(); }
    // When each paint happened (the first 100000), for the gaps between them.
    std::vector<std::chrono::steady_clock::time_point> PaintTimes() const;

  private:
    mutable std::mutex m_mutex;
    QImage m_image;
    std::atomic<int> m_paints{0};
    std::vector<std::chrono::steady_clock::time_point> m_paintTimes;  // guarded by m_mutex
};
