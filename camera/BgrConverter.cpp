#include "camera/BgrConverter.h"

bool BgrConverter::Convert(const AVFrame& frame, cv::Mat& bgr) {
    if (frame.width <= 0 || frame.height <= 0) {
        return false;
    }
    m_scaler.reset(sws_getCachedContext(
        m_scaler.release(), frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
        frame.width, frame.height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scaler) {
        return false;
    }
    bgr.create(frame.height, frame.width, CV_8UC3);
    uint8_t* planes[4] = {bgr.data, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(bgr.step[0]), 0, 0, 0};
    return sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, planes,
                     strides) == frame.height;
}
