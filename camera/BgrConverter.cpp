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
    // libswscale converts rows in whole blocks of pixels: into a row that is not a multiple of
    // 16 wide it leaves the last pixels unconverted, or writes past its end. Such a picture is
    // converted into a padded one and copied.
    cv::Mat target = bgr;
    if (frame.width % 16 != 0) {
        const int padded = (frame.width + 15) / 16 * 16;
        m_padded.create(frame.height + 1, padded, CV_8UC3);
        target = m_padded(cv::Rect(0, 0, padded, frame.height));
    }
    uint8_t* planes[4] = {target.data, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(target.step[0]), 0, 0, 0};
    if (sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) !=
        frame.height) {
        return false;
    }
    if (target.data != bgr.data) {
        target(cv::Rect(0, 0, frame.width, frame.height)).copyTo(bgr);
    }
    return true;
}
