#pragma once

#include <chrono>
#include <stop_token>
#include <string>

#include <opencv2/core/mat.hpp>

#include "camera/StreamSourceConfig.h"

// What trying a source showed: its first picture with its size and codec, or why none came.
struct SourceProbeResult {
    enum class Outcome {
        kPicture,       // a picture came
        kTimedOut,      // nothing came in time
        kUnreachable,   // the host could not be found or reached
        kRefused,       // nothing listens at that address and port
        kUnauthorized,  // the server wants another user name or password (HTTP 401/403, RTSP 401)
        kNotFound,      // the server has nothing at that path
        kNotVideo,      // what came is no video
        kNoFile,        // the file does not exist
        kNoAccess,      // the file cannot be read
        kUnsupported,   // FFmpeg knows no such kind of address
        kFailed,        // any other failure
        kStopped,       // the caller gave up first
    };
    Outcome outcome = Outcome::kFailed;
    cv::Mat picture;    // 8-bit BGR, scaled down to fit the box asked for
    cv::Size size;      // the source's own picture size
    std::string codec;  // "MJPEG", "H264", ...; empty for the test pattern
};

// Opens the source, reads its first picture and closes it again, giving up once `limit` has
// passed (the time a password lookup takes included) or as soon as `stop` is triggered. Blocks:
// meant for a worker. The address opened carries the source's credentials (OpeningAddress) and
// is never logged.
SourceProbeResult ProbeSource(const StreamSourceEntry& entry, std::chrono::milliseconds limit,
                              cv::Size pictureBox, std::stop_token stop);
