#include "camera/JpegDecoder.h"

#include <cstring>

#include "camera/FfmpegLog.h"
#include "camera/PictureLimits.h"

JpegDecoder::JpegDecoder(int lowres, const AVCodecParameters* parameters) : m_lowres(lowres) {
    InstallFfmpegLog();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr || lowres < 0 || lowres > codec->max_lowres) {
        return;
    }
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec) {
        return;
    }
    if (parameters != nullptr && avcodec_parameters_to_context(m_codec.get(), parameters) < 0) {
        m_codec.reset();
        return;
    }
    m_codec->max_pixels = kMaxPicturePixels;
    m_codec->thread_count = 1;
    m_codec->lowres = lowres;
    if (avcodec_open2(m_codec.get(), codec, nullptr) < 0 || m_codec->lowres != lowres) {
        m_codec.reset();
        return;
    }
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame) {
        m_codec.reset();
    }
}

JpegDecoder::~JpegDecoder() = default;

cv::Size JpegDecoder::FullSize() const {
    return m_codec ? cv::Size(m_codec->coded_width, m_codec->coded_height) : cv::Size();
}

bool JpegDecoder::Decode(const uint8_t* bytes, size_t size, YuvFrame& frame) {
    if (!m_codec || bytes == nullptr || size == 0 ||
        size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        return false;
    }
    // The driver's buffer goes back to it at once; the decoder reads a padded copy.
    av_packet_unref(m_packet.get());
    if (av_new_packet(m_packet.get(), static_cast<int>(size)) < 0) {
        return false;
    }
    std::memcpy(m_packet->data, bytes, size);
    return Decode(*m_packet, frame);
}

bool JpegDecoder::Decode(const AVPacket& packet, YuvFrame& frame) {
    if (!m_codec) {
        return false;
    }
    if (avcodec_send_packet(m_codec.get(), &packet) < 0) {
        return false;
    }
    bool ok = false;
    while (avcodec_receive_frame(m_codec.get(), m_frame.get()) == 0) {
        ok = PictureSizeAllowed(m_codec->coded_width, m_codec->coded_height) &&
             (frame.Take(*m_frame) || m_scaler.ToPlanes(*m_frame, frame));
        av_frame_unref(m_frame.get());
    }
    return ok;
}
