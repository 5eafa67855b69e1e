#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <opencv2/core/mat.hpp>

class RunNotices;

// Encodes and writes photos on a thread of its own behind a short queue, so a slow disk never
// holds up a camera. Photos are written in the order they were queued, never over one another.
class PhotoWriter {
  public:
    // `notices` tells how many photos each reported request saved; none tells nobody.
    explicit PhotoWriter(RunNotices* notices, std::size_t capacity = 16);
    // Writes what is queued, waiting a few seconds at most; a thread stuck on a dead disk is
    // left to finish by itself and tells nobody.
    ~PhotoWriter();
    PhotoWriter(const PhotoWriter&) = delete;
    PhotoWriter& operator=(const PhotoWriter&) = delete;

    // Queues a copy of the picture as a photo of request `request`; false (and logged) when
    // the queue is full.
    bool Queue(const std::string& path, const cv::Mat& picture, uint64_t request);
    // The same, taking the picture itself.
    bool Queue(const std::string& path, cv::Mat&& picture, uint64_t request);
    // Once every photo queued before for the request is written, tells how many
    // were saved.
    void Report(uint64_t request);
    // Photos written so far.
    int Saved() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
