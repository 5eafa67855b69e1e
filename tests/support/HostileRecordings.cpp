#include "HostileRecordings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "ExternalTool.h"
#include "platform/UniqueFd.h"

namespace {

constexpr size_t kHeaderBytes = 64 * 1024;

// The data of the first chunk `fourcc` (for strh: of the video stream) in the header; -1 when
// there is none.
int64_t ChunkData(const std::vector<unsigned char>& head, const char* fourcc,
                  const char* firstBytes = nullptr) {
    for (size_t pos = 12; pos + 12 <= head.size(); ++pos) {
        if (std::memcmp(&head[pos], fourcc, 4) == 0 &&
            (firstBytes == nullptr || std::memcmp(&head[pos + 8], firstBytes, 4) == 0)) {
            return static_cast<int64_t>(pos + 8);
        }
    }
    return -1;
}

bool Put(int fd, int64_t offset, int64_t value, int bytes) {
    unsigned char le[4];
    for (int i = 0; i < bytes; ++i) {
        le[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
    }
    return offset >= 0 && ::pwrite(fd, le, static_cast<size_t>(bytes), offset) == bytes;
}

}  // namespace

bool WriteOversizedRecording(const std::string& path) {
    const ToolResult r =
        RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=8176x8176:r=8",
                           "-frames:v", "4", "-c:v", "mpeg4", "-vtag", "XVID", "-threads", "1",
                           QString::fromStdString(path)});
    return r.finished && r.exitCode == 0;
}

bool PatchAviHeader(const std::string& path, const AviClaims& claims) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    std::vector<unsigned char> head(kHeaderBytes);
    const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
    if (got < 12 || std::memcmp(head.data(), "RIFF", 4) != 0) {
        return false;
    }
    head.resize(static_cast<size_t>(got));
    const int64_t avih = ChunkData(head, "avih");
    const int64_t strh = ChunkData(head, "strh", "vids");
    const int64_t strf = strh < 0 ? -1 : ChunkData(head, "strf");
    if (avih < 0 || strh < 0 || strf < 0) {
        return false;
    }
    bool ok = true;
    const int f = fd.get();
    if (claims.microSecondsPerFrame >= 0) {
        ok = Put(f, avih, claims.microSecondsPerFrame, 4) && ok;
    }
    if (claims.scale >= 0) {
        ok = Put(f, strh + 20, claims.scale, 4) && ok;
    }
    if (claims.rate >= 0) {
        ok = Put(f, strh + 24, claims.rate, 4) && ok;
    }
    if (claims.length >= 0) {
        ok = Put(f, avih + 16, claims.length, 4) && Put(f, strh + 32, claims.length, 4) && ok;
    }
    if (claims.width >= 0) {
        ok = Put(f, avih + 32, claims.width, 4) && Put(f, strh + 52, claims.width, 2) &&
             Put(f, strf + 4, claims.width, 4) && ok;
    }
    if (claims.height >= 0) {
        ok = Put(f, avih + 36, claims.height, 4) && Put(f, strh + 54, claims.height, 2) &&
             Put(f, strf + 8, claims.height, 4) && ok;
    }
    return ok;
}
