#pragma once

#include <cstdint>
#include <string>

// Recordings that claim what they are not, made the way a broken disk or a hostile person would.

// Writes an MPEG-4 AVI of four 8176x8176 pictures (a few hundred KB) with ffmpeg; false when
// ffmpeg is missing or failed.
bool WriteOversizedRecording(const std::string& path);

// What an AVI header claims; fields left empty are left as they are.
struct AviClaims {
    int64_t microSecondsPerFrame = -1;  // avih
    int64_t scale = -1;                 // strh of the video stream
    int64_t rate = -1;
    int64_t length = -1;  // strh frames, and avih's total
    int width = -1;       // avih, strh's frame and strf
    int height = -1;
};

// Rewrites the header fields of an AVI file in place; false when the header is not found.
bool PatchAviHeader(const std::string& path, const AviClaims& claims);
