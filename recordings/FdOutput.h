#pragma once

#include <cstdint>
#include <memory>

#include "platform/FfmpegPtr.h"
#include "platform/UniqueFd.h"

// An AVIOContext that writes into a file descriptor we own. libavformat's own file protocol
// hides the descriptor; with it here the recorder can push every packet into the file at once and
// force it to the disk when it chooses, and it sees the errno of a failed write (ENOSPC).
class FdOutput {
    // Only Make builds one: libavformat keeps its address.
    struct Key {
        explicit Key() = default;
    };

  public:
    // Null when FFmpeg cannot allocate the context.
    static std::unique_ptr<FdOutput> Make(platform::UniqueFd fd);
    FdOutput(Key, platform::UniqueFd fd);

    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;

    AVIOContext* Io() const { return m_io.get(); }
    int Fd() const { return m_fd.get(); }

    // Hands libavformat's buffered bytes to the kernel: they then survive a killed process.
    bool Flush();
    // Forces what the kernel holds to the disk: it then survives a power cut.
    bool Sync();
    // Bytes in the file so far.
    int64_t Size() const;
    // errno of the first failed write, seek or sync; 0 while all went well.
    int Error() const { return m_error; }
    // Closes the descriptor (once); false when closing reported a write-back error.
    bool Close();

  private:
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    using WriteBuffer = const uint8_t*;
#else
    using WriteBuffer = uint8_t*;
#endif
    static int WritePacket(void* opaque, WriteBuffer data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    int Fail(int error);

    platform::UniqueFd m_fd;
    ffmpeg::IoContextPtr m_io;
    int m_error = 0;
};
