#include "recordings/RecordingDecoder.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "camera/PictureLimits.h"
#include "recordings/RecordingLimits.h"

namespace {

// Packets kept while seeking; the recorder puts a key frame every 600. The bytes bound what a
// run of large pictures holds.
constexpr size_t kMaxRun = 1024;
constexpr int64_t kMaxRunBytes = 64LL * 1024 * 1024;
// A frame rate beyond this is not believed.
constexpr double kMaxFps = 1000;
// Pictures beyond this many pixels the decoder refuses by itself, without saying their size.
constexpr int64_t kDecoderMaxPixels = 4 * kMaxPicturePixels;

int64_t FramePts(const AVFrame& frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

}  // namespace

RecordingDecoder::RecordingDecoder() = default;
RecordingDecoder::~RecordingDecoder() = default;

bool RecordingDecoder::Open(const std::string& path) {
    m_problem = Problem::kUnreadable;
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    m_format.reset(raw);
    // A picture size the header declares is refused before anything is decoded.
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVCodecParameters* declared = m_format->streams[i]->codecpar;
        if (declared->codec_type == AVMEDIA_TYPE_VIDEO && declared->width != 0 &&
            !PictureSizeAllowed(declared->width, declared->height)) {
            // Its length is still known from the header.
            TakeTiming(*m_format->streams[i]);
            m_size = cv::Size(declared->width, declared->height);
            m_problem = Problem::kTooLarge;
            return false;
        }
    }
    // The decoders that probe the stream refuse large pictures too, and keep to one thread.
    std::vector<AVDictionary*> probeOptions(m_format->nb_streams, nullptr);
    for (AVDictionary*& options : probeOptions) {
        av_dict_set_int(&options, "max_pixels", kMaxPicturePixels, 0);
        av_dict_set_int(&options, "threads", 1, 0);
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
    m_size = cv::Size(stream->codecpar->width, stream->codecpar->height);
    if (m_size.width != 0 && !PictureSizeAllowed(m_size.width, m_size.height)) {
        m_problem = Problem::kTooLarge;
        return false;
    }
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0) {
        return false;
    }
    // A stream may grow its pictures later on: the decoder asks for room for each picture, and
    // one too large gets none. The decoder's own limit stops what is far beyond (its tables
    // grow with the size too) before that.
    m_codec->opaque = this;
    m_codec->get_buffer2 = &RecordingDecoder::GetBuffer;
    m_codec->max_pixels = kDecoderMaxPixels;
    m_codec->thread_count = 1;
    if (avcodec_open2(m_codec.get(), decoder, nullptr) < 0) {
        m_codec.reset();
        return false;
    }
    TakeTiming(*stream);
    m_frame.reset(av_frame_alloc());
    m_last.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_frame || !m_last || !m_packet) {
        m_codec.reset();
        return false;
    }
    m_problem = Problem::kNone;
    return true;
}

void RecordingDecoder::TakeTiming(const AVStream& stream) {
    m_timeBase = stream.time_base;
    const AVRational rate =
        stream.avg_frame_rate.num != 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) <= kMaxFps) {
        m_fps = av_q2d(rate);
    }
    double duration = 0;
    if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE) {
        duration = static_cast<double>(stream.duration) * av_q2d(m_timeBase);
    } else if (stream.nb_frames > 0) {
        duration = static_cast<double>(stream.nb_frames) / m_fps;
    } else if (m_format->duration > 0) {
        duration = static_cast<double>(m_format->duration) / AV_TIME_BASE;
    }
    m_duration = PlausibleSeconds(duration);
}

int RecordingDecoder::GetBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
    auto* self = static_cast<RecordingDecoder*>(codec->opaque);
    if (!PictureSizeAllowed(frame->width, frame->height)) {
        self->m_size = cv::Size(frame->width, frame->height);
        self->m_problem = Problem::kTooLarge;
        return AVERROR(EINVAL);
    }
    return avcodec_default_get_buffer2(codec, frame, flags);
}

void RecordingDecoder::Send(const AVPacket* packet) {
    if (avcodec_send_packet(m_codec.get(), packet) < 0 &&
        !PictureSizeAllowed(m_codec->width, m_codec->height) && m_codec->width != 0) {
        m_size = cv::Size(m_codec->width, m_codec->height);
        m_problem = Problem::kTooLarge;
    }
}

bool RecordingDecoder::Allowed(const AVFrame& frame) {
    if (PictureSizeAllowed(frame.width, frame.height)) {
        return true;
    }
    m_size = cv::Size(frame.width, frame.height);
    m_problem = Problem::kTooLarge;
    return false;
}

double RecordingDecoder::FrameTime(const AVFrame& frame) const {
    const int64_t pts = FramePts(frame);
    return pts == AV_NOPTS_VALUE ? 0.0
                                 : PlausibleSeconds(static_cast<double>(pts) * av_q2d(m_timeBase));
}

bool RecordingDecoder::DecodeNext() {
    if (!m_codec || m_problem != Problem::kNone) {
        return false;
    }
    for (;;) {
        const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (received == 0) {
            if (Allowed(*m_frame)) {
                return true;
            }
            av_frame_unref(m_frame.get());
            return false;
        }
        if (received != AVERROR(EAGAIN) || m_draining || m_problem != Problem::kNone) {
            return false;
        }
        const int rc = av_read_frame(m_format.get(), m_packet.get());
        if (rc < 0) {
            // The end of what was written: the decoder gives up what it still holds.
            m_draining = true;
            Send(nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream) {
            Send(m_packet.get());
        }
        av_packet_unref(m_packet.get());
    }
}

bool RecordingDecoder::Next(cv::Mat& bgr, double& time) {
    if (!DecodeNext()) {
        return false;
    }
    time = FrameTime(*m_frame);
    const bool ok = m_converter.Convert(*m_frame, bgr);
    av_frame_unref(m_frame.get());
    return ok;
}

bool RecordingDecoder::Seek(double seconds, cv::Mat& bgr, double& time) {
    if (!m_codec || m_problem != Problem::kNone) {
        return false;
    }
    seconds = PlausibleSeconds(seconds);
    // The slot of frame k is [k / fps, (k + 1) / fps); a little slack against rounding.
    const double wanted = std::floor(seconds * m_fps + 1e-6);
    // In the stream's time base, which the file chooses: kept within what a timestamp holds.
    const double ticks = wanted / m_fps / av_q2d(m_timeBase);
    const int64_t target =
        std::isfinite(ticks) ? static_cast<int64_t>(std::clamp(std::round(ticks), 0.0, 0x1p62)) : 0;
    // Back to the key frame at or before the moment. A file still being written has no index
    // yet, and this lands at its start.
    if (av_seek_frame(m_format.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(m_format.get(), m_stream, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
        return false;
    }
    avcodec_flush_buffers(m_codec.get());
    m_draining = false;
    // Packets are read up to the moment without decoding, keeping those from the last key frame
    // on: only they are decoded, however far the seek landed from the moment.
    std::deque<ffmpeg::PacketPtr> run;
    int64_t runBytes = 0;
    bool ended = false;
    for (;;) {
        if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
            ended = true;
            break;
        }
        if (m_packet->stream_index != m_stream) {
            av_packet_unref(m_packet.get());
            continue;
        }
        if ((m_packet->flags & AV_PKT_FLAG_KEY) != 0) {
            run.clear();
            runBytes = 0;
        }
        while (!run.empty() &&
               (run.size() >= kMaxRun || runBytes + m_packet->size > kMaxRunBytes)) {
            runBytes -= run.front()->size;
            run.pop_front();
        }
        const int64_t pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
        run.emplace_back(av_packet_clone(m_packet.get()));
        av_packet_unref(m_packet.get());
        if (!run.back()) {
            return false;
        }
        runBytes += run.back()->size;
        if (pts != AV_NOPTS_VALUE && pts >= target) {
            break;
        }
    }
    av_frame_unref(m_last.get());
    bool haveLast = false;
    const auto take = [&]() -> int {  // 1: the frame wanted is in m_frame
        while (avcodec_receive_frame(m_codec.get(), m_frame.get()) == 0) {
            if (!Allowed(*m_frame)) {
                av_frame_unref(m_frame.get());
                return -1;
            }
            if (FramePts(*m_frame) >= target) {
                return 1;
            }
            av_frame_unref(m_last.get());
            av_frame_move_ref(m_last.get(), m_frame.get());
            haveLast = true;
        }
        return 0;
    };
    bool found = false;
    for (const ffmpeg::PacketPtr& packet : run) {
        Send(packet.get());
        const int taken = take();
        if (taken != 0 || m_problem != Problem::kNone) {
            found = taken == 1;
            break;
        }
    }
    if (m_problem != Problem::kNone) {
        av_frame_unref(m_last.get());
        return false;
    }
    if (!found && ended) {
        // The end of what was written: the decoder gives up what it still holds.
        m_draining = true;
        Send(nullptr);
        found = take() == 1;
        if (m_problem != Problem::kNone) {
            av_frame_unref(m_last.get());
            return false;
        }
    }
    // A decoder that holds frames back gives the one wanted a packet or two later.
    while (!found && !ended && DecodeNext()) {
        if (FramePts(*m_frame) >= target) {
            found = true;
        } else {
            av_frame_unref(m_last.get());
            av_frame_move_ref(m_last.get(), m_frame.get());
            haveLast = true;
        }
    }
    if (m_problem != Problem::kNone) {
        av_frame_unref(m_last.get());
        return false;
    }
    if (found) {
        time = FrameTime(*m_frame);
        const bool ok = m_converter.Convert(*m_frame, bgr);
        av_frame_unref(m_frame.get());
        return ok;
    }
    if (!haveLast) {
        return false;
    }
    time = FrameTime(*m_last);
    return m_converter.Convert(*m_last, bgr);
}
