/*
 * Tries a source once and reports its first picture, scaled down into a box, or the reason there
 * is none. ProbeSource blocks its caller: it answers test patterns itself, checks files before
 * FFmpeg sees them, then opens the input and leaves the decoding to FirstPicture. One Watch,
 * holding the caller's stop and the deadline, spans the whole attempt; FFmpeg polls it through
 * Interrupted, and Classify turns error codes into outcomes with its help.
 */
#include "camera/SourceProbe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "camera/FfmpegLog.h"
#include "camera/PictureLimits.h"
#include "camera/SourceCredentials.h"
#include "camera/TestPatternSource.h"
#include "platform/FfmpegPtr.h"

namespace {

using Clock = std::chrono::steady_clock;
using Outcome = SourceProbeResult::Outcome;

// What FFmpeg's blocking calls poll: the caller's stop and the deadline.
struct Watch {
    std::stop_token stop;
    // On the steady clock, so a change of the system time neither shortens nor extends the wait.
    Clock::time_point deadline;

    bool Over() const { return stop.stop_requested() || Clock::now() >= deadline; }
};

// A nonzero answer makes FFmpeg give up its blocking call, usually with AVERROR_EXIT.
int Interrupted(void* opaque) {
    return static_cast<const Watch*>(opaque)->Over() ? 1 : 0;
}

// Why FFmpeg could not open or read the source, in the terms a user can act on.
Outcome Classify(int error, const Watch& watch, StreamKind kind) {
    // The stop is asked first because an interrupted call returns the same error for a stop and
    // for a passed deadline. Past the deadline any other error counts as a timeout too, since it
    // may only be a result of the interruption.
    if (watch.stop.stop_requested()) {
        return Outcome::kStopped;
    }
    if (error == AVERROR_EXIT || error == AVERROR(ETIMEDOUT) || Clock::now() >= watch.deadline) {
        return Outcome::kTimedOut;
    }
    switch (error) {
        case AVERROR_HTTP_UNAUTHORIZED:
        case AVERROR_HTTP_FORBIDDEN:
            return Outcome::kUnauthorized;
        case AVERROR_HTTP_NOT_FOUND:
            return Outcome::kNotFound;
        case AVERROR(ECONNREFUSED):
            return Outcome::kRefused;
        case AVERROR(EHOSTUNREACH):
        case AVERROR(ENETUNREACH):
        case AVERROR(ENETDOWN):
        case AVERROR(EHOSTDOWN):
        case AVERROR(EADDRNOTAVAIL):
            return Outcome::kUnreachable;
        case AVERROR(EIO):
            // A host name that does not resolve comes back as EIO.
            return kind == StreamKind::kNetwork ? Outcome::kUnreachable : Outcome::kFailed;
        case AVERROR(ENOENT):
            return kind == StreamKind::kFile ? Outcome::kNoFile : Outcome::kNotFound;
        case AVERROR(EACCES):
        case AVERROR(EPERM):
            return Outcome::kNoAccess;
        case AVERROR_INVALIDDATA:
        case AVERROR_STREAM_NOT_FOUND:
        case AVERROR_DECODER_NOT_FOUND:
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_EOF:
            return Outcome::kNotVideo;
        case AVERROR_PROTOCOL_NOT_FOUND:
            return Outcome::kUnsupported;
        default:
            return Outcome::kFailed;
    }
}

// Only a regular file is handed to FFmpeg: it would wait for ever on a pipe.
std::optional<Outcome> FileProblem(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &st) != 0) {
        return errno == EACCES ? Outcome::kNoAccess : Outcome::kNoFile;
    }
    if (!S_ISREG(st.st_mode)) {
        return Outcome::kNotVideo;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        return Outcome::kNoAccess;
    }
    return std::nullopt;
}

cv::Size FitInto(cv::Size size, cv::Size box) {
    if (size.width <= box.width && size.height <= box.height) {
        return size;
    }
    const double scale = std::min(static_cast<double>(box.width) / size.width,
                                  static_cast<double>(box.height) / size.height);
    return {std::max(1, static_cast<int>(size.width * scale)),
            std::max(1, static_cast<int>(size.height * scale))};
}

bool ToPicture(const AVFrame& frame, cv::Size box, cv::Mat& picture) {
    const cv::Size target = FitInto({frame.width, frame.height}, box);
    const ffmpeg::SwsPtr scaler(sws_getContext(
        frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), target.width,
        target.height, AV_PIX_FMT_BGR24, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) {
        return false;
    }
    picture.create(target, CV_8UC3);
    uint8_t* planes[4] = {picture.data, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(picture.step[0]), 0, 0, 0};
    return sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) >
           0;
}

std::string CodecName(AVCodecID id) {
    std::string name = avcodec_get_name(id);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// The first picture of the opened input; an outcome other than kPicture when none came.
Outcome FirstPicture(AVFormatContext& format, const Watch& watch, StreamKind kind, cv::Size box,
                     SourceProbeResult& result) {
    // avformat_find_stream_info takes one dictionary per stream known at this point. The pixel
    // limit has to be given here already, because probing may itself open decoders and decode
    // pictures.
    std::vector<AVDictionary*> probeOptions(format.nb_streams, nullptr);
    for (AVDictionary*& options : probeOptions) {
        av_dict_set_int(&options, "max_pixels", kMaxPicturePixels, 0);
    }
    const int probed = avformat_find_stream_info(&format, probeOptions.data());
    // By reference, since FFmpeg replaces each dictionary with one of the options it did not use,
    // and those are what must be freed.
    for (AVDictionary*& options : probeOptions) {
        av_dict_free(&options);
    }
    if (probed < 0) {
        return Classify(probed, watch, kind);
    }
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) {
        // Probing cut short may simply not have found the video stream yet, so a stop or timeout
        // is reported before concluding that there is no video.
        return watch.Over() ? Classify(AVERROR_EXIT, watch, kind) : Outcome::kNotVideo;
    }
    const AVCodecParameters& parameters = *format.streams[stream]->codecpar;
    result.codec = CodecName(parameters.codec_id);
    // A width of 0 means the stream has not told its size; the decoded frame is checked further
    // down in either case.
    if (parameters.width != 0 && !PictureSizeAllowed(parameters.width, parameters.height)) {
        return Outcome::kNotVideo;
    }
    ffmpeg::CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), &parameters) < 0) {
        return Outcome::kFailed;
    }
    codec->max_pixels = kMaxPicturePixels;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
        return Outcome::kNotVideo;
    }
    const ffmpeg::FramePtr frame(av_frame_alloc());
    const ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) {
        return Outcome::kFailed;
    }
    bool draining = false;
    for (;;) {
        // A picture is asked for before more data is fed, so the loop ends at the first one the
        // decoder can give. Several packets may be needed, for instance when a stream is joined
        // between key frames.
        if (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            if (!PictureSizeAllowed(frame->width, frame->height)) {
                return Outcome::kNotVideo;
            }
            result.size = cv::Size(frame->width, frame->height);
            return ToPicture(*frame, box, result.picture) ? Outcome::kPicture : Outcome::kFailed;
        }
        // The input has ended and the decoder has handed out all it held back.
        if (draining) {
            return Outcome::kNotVideo;
        }
        if (watch.Over()) {
            return Classify(AVERROR_EXIT, watch, kind);
        }
        const int read = av_read_frame(&format, packet.get());
        if (read < 0) {
            if (read != AVERROR_EOF) {
                return Classify(read, watch, kind);
            }
            draining = true;
            // A null packet tells the decoder that no more follows, so that it releases delayed
            // pictures; a file with a single picture may need this.
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        if (packet->stream_index == stream) {
            // The result is not looked at: a packet the decoder rejects is passed over, and the
            // loop reads on until a picture, the end or the deadline.
            avcodec_send_packet(codec.get(), packet.get());
        }
        // Packets of other streams are released here too; each read hands over a new reference.
        av_packet_unref(packet.get());
    }
}

}  // namespace

SourceProbeResult ProbeSource(const StreamSourceEntry& entry, std::chrono::milliseconds limit,
                              cv::Size pictureBox, std::stop_token stop) {
    SourceProbeResult result;
    // The clock starts before the password lookup, so time spent there comes out of the same
    // limit.
    const Watch watch{stop, Clock::now() + limit};
    if (entry.kind == StreamKind::kTestPattern) {
        cv::Mat frame;
        TestPatternSource::Draw(0, cv::Size(640, 480), frame);
        result.size = frame.size();
        const cv::Size fitted = FitInto(frame.size(), pictureBox);
        cv::resize(frame, result.picture, fitted, 0, 0, cv::INTER_AREA);
        result.outcome = Outcome::kPicture;
        return result;
    }
    if (entry.kind == StreamKind::kFile) {
        if (const auto problem = FileProblem(entry.source)) {
            result.outcome = *problem;
            return result;
        }
    }
    // Once per process, at the first probe that reaches FFmpeg; probes on other threads wait until
    // it is done.
    static std::once_flag networkReady;
    std::call_once(networkReady, [] {
        avformat_network_init();
        InstallFfmpegLog();
    });

    const std::string address = OpeningAddress(entry);
    // The lookup behind OpeningAddress may take seconds and does not poll the Watch, so a stop or
    // passed deadline is noticed here.
    if (watch.Over()) {
        result.outcome = Classify(AVERROR_EXIT, watch, entry.kind);
        return result;
    }
    // Allocated by hand because the interrupt callback must be set before avformat_open_input
    // starts to block.
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        return result;
    }
    raw->interrupt_callback.callback = &Interrupted;
    // FFmpeg keeps this pointer for the life of the input. `watch` is declared before `format` and
    // so is destroyed after it, which keeps the pointer valid while the input closes.
    raw->interrupt_callback.opaque = const_cast<Watch*>(&watch);
    AVDictionary* options = nullptr;
    if (entry.kind == StreamKind::kNetwork) {
        // Socket waits end at the deadline too, not only where FFmpeg polls the callback.
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(watch.deadline - Clock::now());
        // At least 1000 microseconds, so a deadline that passes just now does not yield a zero or
        // negative timeout.
        const int64_t micros = std::max<int64_t>(left.count(), 1000);
        av_dict_set_int(&options, "rw_timeout", micros, 0);
        av_dict_set_int(&options, "timeout", micros, 0);
    }
    // On failure avformat_open_input frees the context itself.
    const int opened = avformat_open_input(&raw, address.c_str(), nullptr, &options);
    // What remains are the options the opened protocol did not take; they are freed on success and
    // failure alike.
    av_dict_free(&options);
    if (opened < 0) {
        result.outcome = Classify(opened, watch, entry.kind);
        return result;
    }
    const ffmpeg::InputContextPtr format(raw);
    result.outcome = FirstPicture(*format, watch, entry.kind, pictureBox, result);
    // The size is filled in before the picture is converted, so a failed conversion would leave it
    // behind. Size and picture are given only with kPicture, while the codec's name stays for the
    // other outcomes.
    if (result.outcome != Outcome::kPicture) {
        result.picture.release();
        result.size = {};
    }
    return result;
}
