/*
 * Couples libavformat's buffered output to a file descriptor through two callbacks that get the
 * object itself as their opaque pointer. Packets gather in the AVIO buffer until it fills or Flush
 * pushes them into write(); Sync flushes first and then waits for the disk. libavformat sees a
 * failure as a negative AVERROR code, while the first errno stays in m_error.
 */
#include "recordings/FdOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kBufferSize = 64 * 1024;

}  // namespace

std::unique_ptr<FdOutput> FdOutput::Make(platform::UniqueFd fd) {
    auto out = std::make_unique<FdOutput>(Key{}, std::move(fd));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) {
        return nullptr;
    }
    out->m_io.reset(avio_alloc_context(buffer, kBufferSize, 1, out.get(), nullptr,
                                       &FdOutput::WritePacket, &FdOutput::Seek));
    if (!out->m_io) {
        // No context took the buffer over, so it is still ours to free.
        av_free(buffer);
        return nullptr;
    }
    return out;
}

FdOutput::FdOutput(Key, platform::UniqueFd fd) : m_fd(std::move(fd)) {}

int FdOutput::Fail(int error) {
    if (m_error == 0) {
        m_error = error;
    }
    return AVERROR(error);
}

int FdOutput::WritePacket(void* opaque, WriteBuffer data, int size) {
    auto* self = static_cast<FdOutput*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->m_fd.get(), data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes sets no errno; it is reported as ENOSPC, as retrying could loop
        // forever.
        if (n <= 0) {
            return self->Fail(n < 0 ? errno : ENOSPC);
        }
        done += static_cast<int>(n);
    }
    return done;
}

int64_t FdOutput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FdOutput*>(opaque);
    // A question about the size, which must not move the file position.
    if (whence & AVSEEK_SIZE) {
        return self->Size();
    }
    const off_t position = ::lseek(self->m_fd.get(), offset, whence & ~AVSEEK_FORCE);
    if (position < 0) {
        return self->Fail(errno);
    }
    return position;
}

bool FdOutput::Flush() {
    avio_flush(m_io.get());
    return m_io->error >= 0 && m_error == 0;
}

bool FdOutput::Sync() {
    if (!Flush()) {
        return false;
    }
    if (::fdatasync(m_fd.get()) != 0) {
        Fail(errno);
        return false;
    }
    return true;
}

int64_t FdOutput::Size() const {
    struct stat st {};
    if (::fstat(m_fd.get(), &st) != 0) {
        return AVERROR(errno);
    }
    return st.st_size;
}

// Does not flush: bytes still in the AVIO buffer need Flush or Sync first.
bool FdOutput::Close() {
    if (!m_fd) {
        return true;
    }
    if (m_fd.Close() != 0) {
        Fail(errno);
        return false;
    }
    return true;
}
