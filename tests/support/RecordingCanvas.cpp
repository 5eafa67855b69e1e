/*
 * Draws into one kept image under a mutex, so that pictures and paint times can be read from
 * another thread.
 */
#include "RecordingCanvas.h"

#include "platform/DeviceContext.h"

void RecordingCanvas::Paint(int width, int height,
                            const std::function<void(platform::DeviceContext&)>& draw) {
    std::lock_guard lock(m_mutex);
    // Only a new size starts from black; otherwise the earlier pixels stay beneath the new
    // drawing.
    if (m_image.width() != width || m_image.height() != height) {
        m_image = QImage(width, height, QImage::Format_RGB32);
        m_image.fill(Qt::black);
    }
    platform::DeviceContext dc(m_image);
    draw(dc);
    ++m_paints;
    if (m_paintTimes.size() < 100000) {
        m_paintTimes.push_back(std::chrono::steady_clock::now());
    }
}

std::vector<std::chrono::steady_clock::time_point> RecordingCanvas::PaintTimes() const {
    std::lock_guard lock(m_mutex);
    return m_paintTimes;
}

QImage RecordingCanvas::Picture() const {
    std::lock_guard lock(m_mutex);
    // A deep copy, which later paints cannot change.
    return m_image.copy();
}
