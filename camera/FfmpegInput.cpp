#include "camera/FfmpegInput.h"

#include <mutex>
#include <vector>

#include "camera/CameraLog.h"
#include "camera/FfmpegLog.h"
#include "camera/PictureLimits.h"
#include "camera/ReducedDecode.h"

namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FfmpegInput::FfmpegInput(std::stop_token stop, std::chrono::milliseconds openTimeout,
                         std::chrono::milliseconds readTimeout)
    : m_stop(std::move(stop)), m_openTimeout(openTimeout), m_readTimeout(readTimeout) {}

FfmpegInput::~FfmpegInput() = default;

const AVCodecParameters* FfmpegInput::Parameters() const {
    return m_codec ? m_format->streams[m_stream]->codecpar : nullptr;
}

int FfmpegInput::Interrupted(void* self) {
    auto* input = static_cast<FfmpegInput*>(self);
    return input->m_stop.stop_requested() || SteadyNs() > input->m_deadlineNs.load() ? 1 : 0;
}

void FfmpegInput::ArmDeadline(std::chrono::milliseconds timeout) {
    m_deadlineNs.store(SteadyNs() + std::chrono::nanoseconds(timeout).count());
}

bool FfmpegInput::Open(const std::string& address) {
    static std::once_flag networkReady;
    std::call_once(networkReady, [] {
        avformat_network_init();
        // FFmpeg's own chatter (a stream that ended, a deprecated pixel format at every frame)
        // would flood the desktop's journal; what matters is logged by the program itself.
        InstallFfmpegLog();
    });
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        return false;
    }
    raw->interrupt_callback.callback = &FfmpegInput::Interrupted;
    raw->interrupt_callback.opaque = this;
    ArmDeadline(m_openTimeout);
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&raw, address.c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    m_format.reset(raw);
    // Decoders probing the stream refuse pictures too large to handle, as ours do below.
    std::vector<AVDictionary*> probeOptions(m_format->nb_streams, nullptr);
    for (AVDictionary*& options : probeOptions) {
        av_dict_set_int(&options, "max_pixels", kMaxPicturePixels, 0);
    }
    const int probed = avformat_find_stream_info(m_format.get(), probeOptions.data());
    for (AVDictionary*& options : probeOptions) {
        av_dict_free(&options);
    }
    if (probed < 0) {
        return false;
    }
    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0 || decoder == nullptr) {
        return false;
    }
    const AVStream* stream = m_format->streams[m_stream];
    if (!PictureSizeAllowed(stream->codecpar->width, stream->codecpar->height) &&
        stream->codecpar->width != 0) {
        qCWarning(lcCamera).nospace()
            << "a source sends " << stream->codecpar->width << "x" << stream->codecpar->height
            << " pictures, more than can be handled; it is refused";
        return false;
    }
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (m_codec) {
        m_codec->max_pixels = kMaxPicturePixels;
    }
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(m_codec.get(), decoder, nullptr) < 0) {
        return false;
    }
    const AVRational rate =
        stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    m_fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    return m_frame && m_packet;
}

bool FfmpegInput::ReceiveFrame(YuvFrame& frame) {
    while (avcodec_receive_frame(m_codec.get(), m_frame.get()) == 0) {
        // The decoder's own planes are handed on as they are; anything else is converted once.
        const bool ok = PictureSizeAllowed(m_frame->width, m_frame->height) &&
                        (frame.Take(*m_frame) || m_scaler.ToPlanes(*m_frame, frame));
        av_frame_unref(m_frame.get());
        if (ok) {
            return true;
        }
    }
    return false;
}

bool FfmpegInput::Read(YuvFrame& frame, ReducedDecode* reduced, cv::Size full) {
    if (!m_codec) {
        return false;
    }
    for (;;) {
        if (ReceiveFrame(frame)) {
            return true;
        }
        if (m_draining || m_stop.stop_requested()) {
            return false;
        }
        ArmDeadline(m_readTimeout);
        const int rc = av_read_frame(m_format.get(), m_packet.get());
        if (rc < 0) {
            // The end of a file: what the decoder still holds comes out first.
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream) {
            // A picture only seen small skips the full decoder: MJPEG pictures stand alone, and
            // the full decoder holds none back, so the order stays.
            if (reduced != nullptr && reduced->Decode(*m_packet, full, frame)) {
                av_packet_unref(m_packet.get());
                return true;
            }
            avcodec_send_packet(m_codec.get(), m_packet.get());
        }
        av_packet_unref(m_packet.get());
    }
}
