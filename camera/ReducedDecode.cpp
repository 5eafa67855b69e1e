#include "camera/ReducedDecode.h"

#include <cstring>

#include "camera/CameraLog.h"

int LowresFor(cv::Size full, cv::Size least) {
    if (least.width <= 0 || least.height <= 0 || full.width <= 0 || full.height <= 0) {
        return 0;
    }
    // An eighth or a half. A quarter is left out: FFmpeg's 2 x 2 transform for it overshoots,
    // so its picture neither keeps each block's mean nor the picture's contrast.
    for (const int lowres : {3, 1}) {
        const int factor = 1 << lowres;
        // The reduced picture must map onto the full one pixel block for pixel block, so the
        // label, the circles and the activity's blocks stay where they are.
        if (full.width % factor == 0 && full.height % factor == 0 &&
            full.width / factor >= least.width && full.height / factor >= least.height) {
            return lowres;
        }
    }
    return 0;
}

ReducedDecode::ReducedDecode(std::string source) : m_source(std::move(source)) {}

void ReducedDecode::SetStream(const AVCodecParameters* parameters) {
    m_decoder.reset();
    m_parameters.reset();
    m_notMjpeg = parameters != nullptr && parameters->codec_id != AV_CODEC_ID_MJPEG;
    if (parameters == nullptr || m_notMjpeg) {
        return;
    }
    ffmpeg::CodecParametersPtr copy(avcodec_parameters_alloc());
    if (!copy || avcodec_parameters_copy(copy.get(), parameters) < 0) {
        m_notMjpeg = true;
        return;
    }
    m_parameters =
        std::shared_ptr<const AVCodecParameters>(copy.release(), [](const AVCodecParameters* p) {
            auto* owned = const_cast<AVCodecParameters*>(p);
            avcodec_parameters_free(&owned);
        });
}

ReducedDecode::~ReducedDecode() = default;

void ReducedDecode::Refuse(const char* why) {
    m_refused = true;
    m_decoder.reset();
    qCInfo(lcCamera).nospace() << m_source.c_str() << ": " << why
                               << "; every picture is decoded in full";
}

int ReducedDecode::Choose(cv::Size full) {
    if (m_refused || m_least.empty()) {
        return 0;
    }
    if (m_notMjpeg) {
        if (!m_toldNotMjpeg) {
            m_toldNotMjpeg = true;
            qCInfo(lcCamera).nospace()
                << m_source.c_str()
                << ": its pictures are not MJPEG, so they cannot be decoded at reduced size; "
                   "every picture is decoded in full";
        }
        return 0;
    }
    if ((full.width % 2 != 0 || full.height % 2 != 0) && !m_toldOdd) {
        m_toldOdd = true;
        qCInfo(lcCamera).nospace()
            << m_source.c_str() << ": its " << full.width << "x" << full.height
            << " pictures do not halve evenly, so they are decoded in full";
    }
    return LowresFor(full, m_least);
}

bool ReducedDecode::Decode(const AVPacket& packet, cv::Size full, YuvFrame& frame) {
    const int lowres = Choose(full);
    if (lowres == 0) {
        return false;
    }
    if (!m_decoder || m_decoder->Lowres() != lowres) {
        m_decoder = std::make_unique<JpegDecoder>(lowres, m_parameters.get());
        if (!m_decoder->Usable()) {
            Refuse("the decoder cannot decode at reduced size");
            return false;
        }
    }
    if (!m_decoder->Decode(packet, frame)) {
        // A damaged picture fails in full too; the full decoder says what it will.
        return false;
    }
    const int factor = 1 << lowres;
    if (m_decoder->FullSize() != full ||
        frame.Size() != cv::Size(full.width / factor, full.height / factor)) {
        // A picture of another size than the source's: the full decoder scales it as before.
        return false;
    }
    auto compressed = std::make_shared<CompressedPicture>();
    compressed->packet.reset(av_packet_alloc());
    if (!compressed->packet || av_packet_ref(compressed->packet.get(), &packet) < 0) {
        return false;
    }
    compressed->parameters = m_parameters;
    compressed->fullSize = full;
    frame.SetCompressed(std::move(compressed));
    return true;
}

bool ReducedDecode::Decode(const uint8_t* bytes, size_t size, cv::Size full, YuvFrame& frame) {
    if (Choose(full) == 0 || bytes == nullptr || size == 0 ||
        size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        return false;
    }
    if (!m_packet) {
        m_packet.reset(av_packet_alloc());
        if (!m_packet) {
            return false;
        }
    }
    // A new buffer each time: the one before may be kept by a picture still on its way.
    av_packet_unref(m_packet.get());
    if (av_new_packet(m_packet.get(), static_cast<int>(size)) < 0) {
        return false;
    }
    std::memcpy(m_packet->data, bytes, size);
    return Decode(*m_packet, full, frame);
}

bool FullDecode::MakeFull(YuvFrame& frame) {
    const CompressedPicture* compressed = frame.Compressed();
    if (compressed == nullptr) {
        return !frame.Empty();
    }
    if (!m_decoder || m_madeFor != compressed->parameters) {
        m_decoder = std::make_unique<JpegDecoder>(0, compressed->parameters.get());
        m_madeFor = compressed->parameters;
    }
    if (m_decoder->Decode(*compressed->packet, m_full) && m_full.Size() == compressed->fullSize) {
        frame.Swap(m_full);
        m_full.Release();
        return true;
    }
    // It decoded reduced a moment ago; should it fail now, the picture is still had, softer.
    qCWarning(lcCamera) << "a picture could not be decoded in full; it is enlarged instead";
    const cv::Size size = compressed->fullSize;
    if (!m_scaler.Resize(frame, size, m_full)) {
        return false;
    }
    frame.Swap(m_full);
    m_full.Release();
    return true;
}
