#include "monitor/AviEncoder.h"

#include <opencv2/core.hpp>

namespace {

// A fixed quantiser rather than a bit rate: the picture stays equally readable whatever the
// scene, and a still scene (most of a surveillance day) costs little. 4 keeps the printed time
// sharp at 640x480; at 8 frames a second that is about 2.3 MB a minute for a busy moving picture
// and 0.5 MB for a still scene with sensor noise.
constexpr int kQuantiser = 4;
// A key frame at the first new picture two seconds after the last one keeps seeking quick. A
// repeated picture never becomes a key frame, so a camera that stalls costs next to nothing.
constexpr int kKeyFrameSeconds = 2;
// The encoder's own interval is pushed to its longest so that the key frames are the ones asked
// for above.
constexpr int kEncoderGop = 600;

AVPixelFormat SourceFormat(int type) {
    switch (type) {
        case CV_8UC3:
            return AV_PIX_FMT_BGR24;
        case CV_8UC4:
            return AV_PIX_FMT_BGRA;
        case CV_8UC1:
            return AV_PIX_FMT_GRAY8;
        default:
            return AV_PIX_FMT_NONE;
    }
}

}  // namespace

std::unique_ptr<AviEncoder> AviEncoder::Open(std::unique_ptr<FdOutput> out, cv::Size size, int fps,
                                             std::string& why) {
    auto encoder = std::make_unique<AviEncoder>(Key{}, std::move(out), size, fps);
    if (!encoder->Setup(why)) {
        return nullptr;
    }
    return encoder;
}

AviEncoder::AviEncoder(Key, std::unique_ptr<FdOutput> out, cv::Size size, int fps)
    : m_out(std::move(out)), m_size(size), m_fps(fps) {}

bool AviEncoder::Setup(std::string& why) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", nullptr) < 0 || !format) {
        why = "no AVI muxer";
        return false;
    }
    m_format.reset(format);

    const AVCodec* codec = avcodec_find_encoder_by_name("mpeg4");
    if (!codec) {
        why = "no MPEG-4 encoder";
        return false;
    }
    m_codec.reset(avcodec_alloc_context3(codec));
    if (!m_codec) {
        why = "out of memory";
        return false;
    }
    AVCodecContext& c = *m_codec;
    c.width = m_size.width;
    c.height = m_size.height;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.color_range = AVCOL_RANGE_MPEG;
    c.time_base = AVRational{1, m_fps};
    c.framerate = AVRational{m_fps, 1};
    c.gop_size = kEncoderGop;
    // No B-frames: each picture leaves the encoder as its packet at once, so nothing waits in
    // memory when the process dies.
    c.max_b_frames = 0;
    c.codec_tag = MKTAG('X', 'V', 'I', 'D');
    c.flags |= AV_CODEC_FLAG_QSCALE;
    c.global_quality = FF_QP2LAMBDA * kQuantiser;
    // One thread per recording; the cameras' recordings already run side by side.
    c.thread_count = 1;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (const int ret = avcodec_open2(&c, codec, nullptr); ret < 0) {
        why = "encoder: " + ffmpeg::ErrorText(ret);
        return false;
    }

    m_stream = avformat_new_stream(m_format.get(), nullptr);
    if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, &c) < 0) {
        why = "out of memory";
        return false;
    }
    m_stream->time_base = c.time_base;
    m_stream->avg_frame_rate = c.framerate;

    m_format->pb = m_out->Io();
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    if (const int ret = avformat_write_header(m_format.get(), nullptr); ret < 0) {
        why = "header: " + ffmpeg::ErrorText(ret);
        return false;
    }
    m_headerWritten = true;
    if (!m_out->Flush()) {
        why = "header: " + ffmpeg::ErrorText(AVERROR(m_out->Error()));
        return false;
    }
    m_header = AviHeaderPatch::Locate(m_out->Fd());

    m_frame.reset(av_frame_alloc());
    m_shared.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_frame || !m_shared || !m_packet) {
        why = "out of memory";
        return false;
    }
    m_frame->format = c.pix_fmt;
    m_frame->width = c.width;
    m_frame->height = c.height;
    if (av_frame_get_buffer(m_frame.get(), 0) < 0) {
        why = "out of memory";
        return false;
    }
    return true;
}

bool AviEncoder::Convert(const cv::Mat& picture) {
    if (!Accepts(picture)) {
        return false;
    }
    m_sws.reset(sws_getCachedContext(m_sws.release(), picture.cols, picture.rows,
                                     SourceFormat(picture.type()), m_size.width, m_size.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    // The encoder may still hold the previous picture; then this gives the frame new buffers.
    if (!m_sws || av_frame_make_writable(m_frame.get()) < 0) {
        return false;
    }
    const uint8_t* planes[4] = {picture.data, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(picture.step[0]), 0, 0, 0};
    sws_scale(m_sws.get(), planes, strides, 0, picture.rows, m_frame->data, m_frame->linesize);
    m_current = m_frame.get();
    return true;
}

bool AviEncoder::Convert(const YuvFrame& frame) {
    const AVFrame* av = frame.Av();
    if (frame.Empty() || av == nullptr) {
        return false;
    }
    av_frame_unref(m_shared.get());
    if (frame.Layout() == ChromaLayout::k420 && !frame.FullRange() && frame.Size() == m_size) {
        // The planes go to the encoder as they are: it only reads them.
        if (av_frame_ref(m_shared.get(), av) < 0) {
            return false;
        }
        m_current = m_shared.get();
        return true;
    }
    if (av_frame_make_writable(m_frame.get()) < 0 || !m_scaler.ToVideo420(frame, *m_frame)) {
        return false;
    }
    m_current = m_frame.get();
    return true;
}

bool AviEncoder::Accepts(const cv::Mat& picture) {
    return !picture.empty() && SourceFormat(picture.type()) != AV_PIX_FMT_NONE;
}

bool AviEncoder::Write(const cv::Mat& picture) {
    if (!Convert(picture)) {
        return false;
    }
    m_hasPicture = true;
    return Encode(true);
}

bool AviEncoder::Write(const YuvFrame& frame) {
    if (!Convert(frame)) {
        return false;
    }
    m_hasPicture = true;
    return Encode(true);
}

bool AviEncoder::Repeat() {
    return m_hasPicture && Encode(false);
}

bool AviEncoder::Encode(bool newPicture) {
    const bool key =
        m_frames == 0 || (newPicture && m_frames - m_lastKeyFrame >= kKeyFrameSeconds * m_fps);
    if (key) {
        m_lastKeyFrame = m_frames;
    }
    AVFrame& picture = *m_current;
    picture.pts = m_frames;
    picture.pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    picture.quality = m_codec->global_quality;
    picture.color_range = AVCOL_RANGE_MPEG;
    const int64_t sizeBefore = avio_tell(m_out->Io());
    if (avcodec_send_frame(m_codec.get(), &picture) < 0 || !Drain()) {
        return false;
    }
    ++m_frames;
    if (!m_out->Flush()) {
        return false;
    }
    return !m_header || m_header->Update(m_out->Fd(), static_cast<uint32_t>(m_frames), sizeBefore,
                                         avio_tell(m_out->Io()));
}

bool AviEncoder::Drain() {
    for (;;) {
        const int ret = avcodec_receive_packet(m_codec.get(), m_packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            return true;
        }
        if (ret < 0) {
            return false;
        }
        m_packet->stream_index = m_stream->index;
        av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
        const int written = av_write_frame(m_format.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (written < 0) {
            return false;
        }
    }
}

bool AviEncoder::Finish() {
    bool ok = m_headerWritten && m_out->Error() == 0;
    if (ok) {
        ok = avcodec_send_frame(m_codec.get(), nullptr) >= 0 && Drain();
        ok = av_write_trailer(m_format.get()) >= 0 && ok;
        ok = m_out->Sync() && ok;
    }
    m_headerWritten = false;
    return m_out->Close() && ok;
}
