/*
 * Cuts a time span out of one or more recordings into a single MP4 by copying packets, without
 * decoding them. The first part supplies the codec parameters for the output; each later part must
 * match them or the clip ends before it. For each part the reader seeks back to a key frame, holds
 * the packets before the wanted start, and passes them on once that start is reached. ClipWriter
 * puts everything on one timeline and drops stamps that do not advance. A cancelled or failed
 * export removes its file.
 */
#include "recordings/ClipExport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>

#include "camera/PictureLimits.h"
#include "platform/FfmpegPtr.h"
#include "recordings/FdOutput.h"
#include "recordings/FreeFileName.h"
#include "recordings/RecordingLimits.h"
#include "recordings/RecordingsLog.h"

namespace {

// Packets kept from the key frame before the first moment; the recorder puts a key frame every
// two seconds, far below these.
constexpr size_t kMaxLeadPackets = 4096;
constexpr int64_t kMaxLeadBytes = 256LL * 1024 * 1024;

// A recording opened for reading its video packets.
struct Input {
    ffmpeg::InputContextPtr format;
    int stream = -1;

    const AVStream* Stream() const { return format->streams[stream]; }
    AVRational TimeBase() const { return Stream()->time_base; }
};

std::optional<Input> OpenInput(const std::string& path, std::string& why) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        why = "无法读取录像文件：" + path;
        return std::nullopt;
    }
    Input input;
    // Ownership is taken only after the open succeeded: on failure avformat_open_input has already
    // freed the context.
    input.format.reset(raw);
    if (avformat_find_stream_info(input.format.get(), nullptr) < 0) {
        why = "无法读取录像文件：" + path;
        return std::nullopt;
    }
    input.stream = av_find_best_stream(input.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (input.stream < 0) {
        why = "录像文件中没有画面：" + path;
        return std::nullopt;
    }
    const AVCodecParameters* p = input.Stream()->codecpar;
    if (!PictureSizeAllowed(p->width, p->height)) {
        why = "录像画面过大，不予导出：" + path;
        return std::nullopt;
    }
    return input;
}

// Whether packets of `b` may follow those of `a` in one stream.
bool SameKind(const AVCodecParameters& a, const AVCodecParameters& b) {
    // The extradata must match because the output's single header is written from the first part's
    // parameters. Its size is compared first, so memcmp stays within both buffers and is not
    // called for empty ones.
    return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height &&
           a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 ||
            std::memcmp(a.extradata, b.extradata, static_cast<size_t>(a.extradata_size)) == 0);
}

double Seconds(int64_t ticks, AVRational base) {
    return static_cast<double>(ticks) * av_q2d(base);
}

// The result can still be AV_NOPTS_VALUE when the packet carries neither stamp; the read loop
// skips such packets before doing arithmetic on it.
int64_t PacketTime(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

// The MP4 file being written.
class ClipWriter {
  public:
    bool Open(const std::string& target, const AVCodecParameters& parameters, std::string& why) {
        auto created = CreateFreeFile(target);
        if (!created) {
            why = "无法创建文件：" + target + "\n" + std::strerror(errno);
            return false;
        }
        // From here on the path reported by CreateFreeFile counts, not the target asked for;
        // Discard removes exactly this file.
        m_path = created->path;
        m_out = FdOutput::Make(std::move(created->fd));
        AVFormatContext* format = nullptr;
        if (!m_out || avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr) < 0 ||
            format == nullptr) {
            why = "无法写入 MP4 文件";
            return false;
        }
        m_format.reset(format);
        m_stream = avformat_new_stream(m_format.get(), nullptr);
        if (m_stream == nullptr || avcodec_parameters_copy(m_stream->codecpar, &parameters) < 0) {
            why = "内存不足";
            return false;
        }
        // The recording's AVI tag means nothing in MP4: the muxer names the codec its own way.
        m_stream->codecpar->codec_tag = 0;
        // A wish for milliseconds only: the muxer may choose another time base when the header is
        // written, so Write reads it back from the stream for each packet.
        m_stream->time_base = AVRational{1, 1000};
        m_format->pb = m_out->Io();
        // Tells libavformat that the I/O context belongs to the caller, so it does not close it;
        // m_out does that.
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (const int rc = avformat_write_header(m_format.get(), nullptr); rc < 0) {
            why = "无法写入 MP4 文件：" + ffmpeg::ErrorText(rc);
            return false;
        }
        m_headerWritten = true;
        return true;
    }

    // A packet at `seconds` on the clip's timeline (negative before its first moment).
    bool Write(AVPacket& packet, double seconds) {
        // With a time base of 1/1000, 1.25 s becomes tick 1250. Stamps closer than a tick can
        // round to the same value, and the second one is then dropped by the next test.
        const int64_t ts = std::llround(seconds / av_q2d(m_stream->time_base));
        if (m_last && ts <= *m_last) {
            return true;  // not after the one before: a repeated or reordered stamp
        }
        m_last = ts;
        packet.stream_index = m_stream->index;
        packet.pts = ts;
        packet.dts = ts;
        packet.duration = 0;
        packet.pos = -1;
        return av_interleaved_write_frame(m_format.get(), &packet) >= 0;
    }

    // The trailer still goes through m_out, so flushing, syncing and closing must come after it.
    // The flag is cleared first, so a second call cannot write another trailer. The close is tried
    // even when the flush failed.
    bool Finish(std::string& why) {
        if (!m_headerWritten) {
            return false;
        }
        m_headerWritten = false;
        const int rc = av_write_trailer(m_format.get());
        const bool flushed = m_out->Flush() && m_out->Sync();
        const bool closed = m_out->Close();
        if (rc < 0 || !flushed || !closed || m_out->Error() != 0) {
            why = "无法写入 MP4 文件：" + (m_out->Error() != 0
                                               ? std::string(std::strerror(m_out->Error()))
                                               : ffmpeg::ErrorText(rc));
            return false;
        }
        SyncFolderOf(m_path);
        return true;
    }

    // Lets go of the file and removes what was written.
    void Discard() {
        if (m_out) {
            m_out->Close();
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }

    const std::string& Path() const { return m_path; }
    const AVCodecParameters& Parameters() const { return *m_stream->codecpar; }

  private:
    // Declared before m_format so that it is destroyed after it: the format context points at this
    // object's I/O context.
    std::unique_ptr<FdOutput> m_out;
    ffmpeg::OutputContextPtr m_format;
    // Owned by m_format.
    AVStream* m_stream = nullptr;
    bool m_headerWritten = false;
    // The last stamp accepted, in stream ticks; empty before the first packet, so a clip may begin
    // at a negative stamp.
    std::optional<int64_t> m_last;
    std::string m_path;
};

}  // namespace

ClipResult ExportClip(const std::vector<ClipPart>& parts, const std::string& target,
                      const std::function<bool()>& cancelled) {
    ClipResult result;
    const auto stop = [&] { return cancelled && cancelled(); };
    // Written as a negated comparison so that a NaN bound is refused along with an empty or
    // reversed span.
    if (parts.empty() || !(parts.front().to > parts.front().from)) {
        result.why = "没有选定要导出的时间段";
        return result;
    }
    // Opened before the writer because its codec parameters define the output stream; the loop
    // then takes over this same input for index 0.
    std::optional<Input> first = OpenInput(parts.front().path, result.why);
    if (!first) {
        return result;
    }
    ClipWriter writer;
    if (!writer.Open(target, *first->Stream()->codecpar, result.why)) {
        writer.Discard();
        return result;
    }
    result.path = writer.Path();
    ffmpeg::PacketPtr packet(av_packet_alloc());
    bool wrote = false;
    bool failed = false;
    double end = 0;
    for (size_t index = 0; index < parts.size() && !failed && !stop(); ++index) {
        const ClipPart& part = parts[index];
        std::optional<Input> opened;
        if (index == 0) {
            opened = std::move(first);
        } else {
            std::string why;
            opened = OpenInput(part.path, why);
            if (!opened || !SameKind(writer.Parameters(), *opened->Stream()->codecpar)) {
                // A later part that cannot be used ends the clip without failing it. It and all
                // parts after it are counted: with 4 parts and a stop at index 2, 2 are left out.
                // The reason stays in the local string, so result.why remains empty.
                result.partsLeftOut = static_cast<int>(parts.size() - index);
                break;
            }
        }
        Input& input = *opened;
        const AVRational base = input.TimeBase();
        const AVRational rate = input.Stream()->avg_frame_rate;
        // The length of one picture, needed only for the clip's reported duration: 25/1 gives 0.04
        // s. A missing rate, or one above 1000, falls back to 0.125 s.
        const double frame =
            rate.num > 0 && rate.den > 0 && av_q2d(rate) <= 1000 ? 1.0 / av_q2d(rate) : 0.125;
        const double from = PlausibleSeconds(part.from);
        const double to = PlausibleSeconds(part.to);
        // Back to the key frame at or before the first moment; a file still being written has no
        // index yet, and is read from its start.
        const int64_t fromTicks = std::llround(from / av_q2d(base));
        // A part that begins at 0 needs no seek, since reading starts there anyway.
        if (from > 0 &&
            av_seek_frame(input.format.get(), input.stream, fromTicks, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(input.format.get(), input.stream, 0,
                          AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        }
        // Packets before the first moment wait, from the last key frame on, until it is reached.
        std::deque<ffmpeg::PacketPtr> lead;
        int64_t leadBytes = 0;
        bool reached = false;
        while (!stop()) {
            if (av_read_frame(input.format.get(), packet.get()) < 0) {
                break;  // the end of what was written
            }
            if (packet->stream_index != input.stream || PacketTime(*packet) == AV_NOPTS_VALUE) {
                av_packet_unref(packet.get());
                continue;
            }
            const double time = Seconds(PacketTime(*packet), base);
            // The end is exclusive, with a microsecond of tolerance for rounding: with `to` at 5 s
            // and 25 pictures a second, the packet at 4.96 is the last one taken.
            if (time >= to - 1e-6) {
                av_packet_unref(packet.get());
                break;
            }
            const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (!reached && time < from - 1e-6) {
                // A new key frame makes the packets held before it needless. With `from` at 5 s
                // and key frames at 2 and 4 s, only the packets from 4 s on are still waiting when
                // 5 s is reached.
                if (key) {
                    lead.clear();
                    leadBytes = 0;
                }
                // Packets ahead of any key frame cannot be decoded by themselves, so an empty
                // queue accepts nothing but a key frame.
                if (!lead.empty() || key) {
                    if (lead.size() >= kMaxLeadPackets ||
                        leadBytes + packet->size > kMaxLeadBytes) {
                        lead.clear();  // waits for the next key frame
                        leadBytes = 0;
                    } else {
                        leadBytes += packet->size;
                        // The clone holds its own reference to the data, so the shared packet can
                        // be released and reused for the next read. It is null when memory runs
                        // out, which the loop over the queue checks.
                        lead.emplace_back(av_packet_clone(packet.get()));
                    }
                }
                av_packet_unref(packet.get());
                continue;
            }
            if (!reached) {
                reached = true;
                // When no key frame came before the start, the clip begins at the first one after
                // it, and leadIn stays 0.
                if (!wrote && !key && lead.empty()) {
                    av_packet_unref(packet.get());
                    reached = false;  // nothing to start from: wait for a key frame
                    continue;
                }
                for (ffmpeg::PacketPtr& early : lead) {
                    if (!early) {
                        continue;
                    }
                    const double earlyTime = Seconds(PacketTime(*early), base);
                    if (!wrote) {
                        // Measured on the first packet written, which is the key frame: with
                        // `from` at 5 s and that frame at 4 s, leadIn is 1.
                        result.leadIn = std::max(result.leadIn, from - earlyTime);
                    }
                    // `at` shifts file time to clip time. With `at` = -5, a lead packet at 4 s
                    // lands at -1, and the one at 5 s opens the clip at 0.
                    if (!writer.Write(*early, part.at + earlyTime)) {
                        failed = true;
                        break;
                    }
                    wrote = true;
                }
                lead.clear();
                if (failed) {
                    av_packet_unref(packet.get());
                    break;
                }
            }
            if (!writer.Write(*packet, part.at + time)) {
                failed = true;
                av_packet_unref(packet.get());
                break;
            }
            wrote = true;
            // Lead packets do not count here. With `at` = -5, a last packet at 9.96 s and a frame
            // of 0.04 s, the clip lasts 5 s.
            end = std::max(end, part.at + time + frame);
        }
    }
    // Asked once more after the loop, so a cancel that arrives during the last packets still
    // discards the file, and it takes precedence over a write failure.
    if (stop()) {
        writer.Discard();
        result.why = "已取消";
        return result;
    }
    if (!wrote || failed) {
        writer.Discard();
        if (result.why.empty()) {
            result.why = wrote ? "无法写入 MP4 文件" : "选定的时间段中没有画面";
        }
        return result;
    }
    // Success is reported only once the trailer is written and the file is synced and closed; an
    // error in any of these removes the clip.
    if (!writer.Finish(result.why)) {
        writer.Discard();
        return result;
    }
    result.ok = true;
    result.seconds = end;
    qCInfo(lcRecording).nospace() << "clip of " << result.seconds << " s written to "
                                  << result.path.c_str() << " (" << parts.size() << " part"
                                  << (parts.size() == 1 ? "" : "s") << ", key frame "
                                  << result.leadIn << " s before its start)";
    return result;
}
