#include "monitor/AviHeaderPatch.h"

#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// The header with its reserve for the OpenDML index is a few KiB.
constexpr size_t kHeaderBytes = 64 * 1024;
// libavformat's AVI muxer starts a new RIFF part once the current one passes 1 GiB; stop
// touching the first part's sizes comfortably before that.
constexpr int64_t kFirstPartLimit = 1024LL * 1024 * 1024 - 16 * 1024 * 1024;
constexpr int64_t kRiffSize = 4;
constexpr int64_t kAvihTotalFrames = 16;
constexpr int64_t kStrhLength = 32;

uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Is(const unsigned char* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

bool Put32(int fd, int64_t offset, uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return ::pwrite(fd, bytes, sizeof bytes, offset) == static_cast<ssize_t>(sizeof bytes);
}

}  // namespace

std::optional<AviHeaderPatch> AviHeaderPatch::Locate(int fd) {
    std::vector<unsigned char> head(kHeaderBytes);
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got < 12 || !Is(&head[0], "RIFF") || !Is(&head[8], "AVI ")) {
        return std::nullopt;
    }
    const int64_t end = got;
    AviHeaderPatch patch;
    // Walks the chunks: top level, then into LIST hdrl and the first LIST strl.
    int64_t pos = 12;
    while (pos + 12 <= end) {
        const unsigned char* chunk = &head[pos];
        const int64_t size = Le32(chunk + 4);
        if (Is(chunk, "LIST") && Is(chunk + 8, "movi")) {
            patch.m_movi = pos + 4;
            break;
        }
        if (Is(chunk, "LIST") && (Is(chunk + 8, "hdrl") || Is(chunk + 8, "strl"))) {
            pos += 12;  // into the list
            continue;
        }
        if (Is(chunk, "avih")) {
            patch.m_totalFrames = pos + 8 + kAvihTotalFrames;
        } else if (Is(chunk, "strh") && patch.m_length == 0 && Is(chunk + 8, "vids")) {
            patch.m_length = pos + 8 + kStrhLength;
        }
        pos += 8 + size + (size & 1);
    }
    if (patch.m_totalFrames == 0 || patch.m_length == 0 || patch.m_movi == 0) {
        return std::nullopt;
    }
    return patch;
}

bool AviHeaderPatch::Update(int fd, uint32_t frames, int64_t sizeBefore, int64_t size) {
    if (sizeBefore > kFirstPartLimit) {
        m_firstPart = false;
    }
    // The stream length counts every frame in every part, as the muxer writes it at the end.
    bool ok = Put32(fd, m_length, frames);
    if (m_firstPart) {
        ok = Put32(fd, m_totalFrames, frames) && ok;
        ok = Put32(fd, kRiffSize, static_cast<uint32_t>(size - kRiffSize - 4)) && ok;
        ok = Put32(fd, m_movi, static_cast<uint32_t>(size - m_movi - 4)) && ok;
    }
    return ok;
}
