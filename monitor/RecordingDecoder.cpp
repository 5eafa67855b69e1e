#include "monitor/RecordingDecoder.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

// Packets kept while seeking; the recorder puts a key frame every 600.
constexpr size_t kMaxRun = 1024;

int64_t FramePts(const AVFrame& frame) {
    return frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
}

}  // namespace

RecordingDecoder::RecordingDecoder() = default;
RecordingDecoder::~RecordingDecoder() = default;

bool RecordingDecoder::Open(const std::string& path) {
    AVFormatContext* raw = nullptr;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    m_format.reset(raw);
    if (avformat_find_stream_info(m_format.get(), nullptr) < 0) {
        return false;
    }
    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0 || decoder == nullptr) {
        return false;
    }
    const AVStream* stream = m_format->streams[m_stream];
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || avcodec_parameters_to_context(m_codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(m_codec.get(), decoder, nullptr) < 0) {
        return false;
    }
    m_timeBase = stream->time_base;
    const AVRational rate =
        stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        m_fps = av_q2d(rate);
    }
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        m_duration = static_cast<double>(stream->duration) * av_q2d(m_timeBase);
    } else if (stream->nb_frames > 0) {
        m_duration = static_cast<double>(stream->nb_frames) / m_fps;
    } else if (m_format->duration > 0) {
        m_duration = static_cast<double>(m_format->duration) / AV_TIME_BASE;
    }
    m_frame.reset(av_frame_alloc());
    m_last.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    return m_frame && m_last && m_packet;
}

double RecordingDecoder::FrameTime(const AVFrame& frame) const {
    const int64_t pts = FramePts(frame);
    return pts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(pts) * av_q2d(m_timeBase);
}

bool RecordingDecoder::DecodeNext() {
    if (!m_codec) {
        return false;
    }
    for (;;) {
        const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (received == 0) {
            return true;
        }
        if (received != AVERROR(EAGAIN) || m_draining) {
            return false;
        }
        const int rc = av_read_frame(m_format.get(), m_packet.get());
        if (rc < 0) {
            // The end of what was written: the decoder gives up what it still holds.
            m_draining = true;
            avcodec_send_packet(m_codec.get(), nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream) {
            avcodec_send_packet(m_codec.get(), m_packet.get());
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
    if (!m_codec) {
        return false;
    }
    seconds = std::max(0.0, seconds);
    // The slot of frame k is [k / fps, (k + 1) / fps); a little slack against rounding.
    const int64_t wanted = static_cast<int64_t>(std::floor(seconds * m_fps + 1e-6));
    const int64_t target = std::llround(static_cast<double>(wanted) / m_fps / av_q2d(m_timeBase));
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
        } else if (run.size() >= kMaxRun) {
            run.pop_front();
        }
        const int64_t pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
        run.emplace_back(av_packet_clone(m_packet.get()));
        av_packet_unref(m_packet.get());
        if (!run.back()) {
            return false;
        }
        if (pts != AV_NOPTS_VALUE && pts >= target) {
            break;
        }
    }
    av_frame_unref(m_last.get());
    bool haveLast = false;
    const auto take = [&]() -> int {  // 1: the frame wanted is in m_frame
        while (avcodec_receive_frame(m_codec.get(), m_frame.get()) == 0) {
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
        avcodec_send_packet(m_codec.get(), packet.get());
        if (take() == 1) {
            found = true;
            break;
        }
    }
    if (!found && ended) {
        // The end of what was written: the decoder gives up what it still holds.
        m_draining = true;
        avcodec_send_packet(m_codec.get(), nullptr);
        found = take() == 1;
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
