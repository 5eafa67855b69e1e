#pragma once

#include <cstdint>
#include <optional>

// Keeps an AVI file's header true while the file grows. libavformat fills in the frame counts
// and the RIFF and movi sizes only when the file is finished, so a recording whose process was
// killed would claim no frames and no length. These are a few fixed places in the header; writing
// them after each packet costs a handful of pwrite calls. Only the first RIFF part is patched:
// past about 1 GiB the muxer starts an AVIX part and looks after the first part itself.
class AviHeaderPatch {
  public:
    // Finds the fields in the header written to `fd`; nothing when the header is not understood.
    static std::optional<AviHeaderPatch> Locate(int fd);

    // The file holds `frames` frames and ends at `size`; `sizeBefore` is where the last packet
    // started. False when writing failed.
    bool Update(int fd, uint32_t frames, int64_t sizeBefore, int64_t size);

  private:
    int64_t m_totalFrames = 0;  // avih dwTotalFrames
    int64_t m_length = 0;       // strh dwLength of the video stream
    int64_t m_movi = 0;         // the movi LIST's size field
    bool m_firstPart = true;
};
