#include "recordings/AviContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/UniqueFd.h"

namespace {

// Chunk headers read at most: a recording's first frame follows its header within a few.
constexpr int kMaxChunks = 256;
// Where the movi list is looked for when the chunks before it cannot be walked: a recording's
// header takes a few KiB.
constexpr int64_t kHeaderScan = 1024 * 1024;

uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Is(const unsigned char* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

// "00dc", "01db": a stream's video chunk.
bool IsVideoChunk(const unsigned char* id) {
    const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    return digit(id[0]) && digit(id[1]) && id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
}

// Reads `n` bytes at `offset`; false when the file ends first.
bool ReadAt(int fd, int64_t offset, unsigned char* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, out + got, n - got, offset + static_cast<int64_t>(got));
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

// Where the chunks of the movi list begin, walking the top level; none when the walk cannot get
// there (the file ends, or a size runs past its end).
std::optional<int64_t> WalkToMovi(int fd, int64_t end) {
    int64_t pos = 12;
    for (int chunks = 0; chunks < kMaxChunks && pos + 12 <= end; ++chunks) {
        unsigned char chunk[12];
        if (!ReadAt(fd, pos, chunk, sizeof chunk)) {
            return std::nullopt;
        }
        if (Is(chunk, "LIST") && Is(chunk + 8, "movi")) {
            return pos + 12;
        }
        const int64_t size = Le32(chunk + 4);
        pos += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// The same by looking for the movi list's header in the first bytes of the file.
std::optional<int64_t> ScanForMovi(int fd, int64_t end) {
    std::vector<unsigned char> head(static_cast<size_t>(std::min(end, kHeaderScan)));
    if (!ReadAt(fd, 0, head.data(), head.size())) {
        return std::nullopt;
    }
    for (size_t pos = 12; pos + 12 <= head.size(); ++pos) {
        if (Is(&head[pos], "LIST") && Is(&head[pos + 8], "movi")) {
            return static_cast<int64_t>(pos + 12);
        }
    }
    return std::nullopt;
}

}  // namespace

AviContent ReadAviContent(const std::string& path) {
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return AviContent::kNotAvi;
    }
    const int64_t end = st.st_size;
    unsigned char head[12] = {};
    if (end < 12) {
        // Killed within its first bytes: what there is begins as an AVI file does.
        const size_t n = static_cast<size_t>(end);
        return ReadAt(fd.get(), 0, head, n) &&
                       std::memcmp(head, "RIFF", std::min<size_t>(n, 4)) == 0
                   ? AviContent::kNoFrame
                   : AviContent::kNotAvi;
    }
    if (!ReadAt(fd.get(), 0, head, 12) || !Is(head, "RIFF") || !Is(head + 8, "AVI ")) {
        return AviContent::kNotAvi;
    }
    std::optional<int64_t> movi = WalkToMovi(fd.get(), end);
    if (!movi) {
        movi = ScanForMovi(fd.get(), end);
    }
    if (!movi) {
        // Cut short inside its header; a large file this odd is kept.
        return end <= kHeaderScan ? AviContent::kNoFrame : AviContent::kFrames;
    }
    // The chunks of the movi list up to the first video chunk. The list's own size is left
    // alone: a killed recording never wrote it.
    int64_t pos = *movi;
    for (int chunks = 0; chunks < kMaxChunks; ++chunks) {
        unsigned char chunk[12];
        if (pos + 8 > end || !ReadAt(fd.get(), pos, chunk, 8)) {
            return AviContent::kNoFrame;  // nothing more was written
        }
        const int64_t size = Le32(chunk + 4);
        const int64_t next = pos + 8 + size + (size & 1);
        if (IsVideoChunk(chunk) && size > 0) {
            // Whole, or cut short by the kill: only a whole picture can be shown.
            return pos + 8 + size <= end ? AviContent::kFrames : AviContent::kNoFrame;
        }
        if (Is(chunk, "LIST")) {
            pos += 12;  // a "rec " list of chunks
        } else if (next <= end) {
            pos = next;
        } else {
            // A size that runs past the end may hide frames behind it; nothing is deleted on
            // a guess.
            return AviContent::kFrames;
        }
    }
    return AviContent::kFrames;
}
