#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/core/mat.hpp>

#include "camera/YuvFrame.h"

struct FrameWriterStats {
    uint64_t framesWritten = 0;  // pictures given to Write that are in the file
    uint64_t slotsRepeated = 0;  // frames in the file that show the previous picture again
    // Pictures lost: the queue was full, the picture was not 8-bit, or writing failed.
    uint64_t framesDropped = 0;
    uint64_t framesSurplus = 0;  // pictures after the first within one frame slot, left out
    // Frames in the file: pictures and repeats.
    uint64_t Frames() const { return framesWritten + slotsRepeated; }
};

struct FrameWriterOptions {
    // Monotonic time of each call; steady_clock::now when empty. Called from the caller's
    // thread and from the writer thread.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Pictures waiting for the writer thread at most; more are dropped.
    std::size_t queuedPictures = 4;
    // How long Close waits for the writer thread to finish the file.
    std::chrono::milliseconds closeWait = std::chrono::seconds(10);
    // Test seam: runs on the writer thread before each picture it takes from the queue.
    std::function<void()> beforePicture;
    // Where the file's timeline begins; the first picture's time when empty. A file that
    // continues another one begins where that one was sealed, so the two join without a gap.
    std::optional<std::chrono::steady_clock::time_point> startAt;
    // Shown from startAt until the first picture comes (the last picture of the file before):
    // a frame's planes, or else a BGR picture.
    YuvFrame firstFrame;
    cv::Mat firstPicture;
};

// Records one camera into an AVI file (MPEG-4 Part 2, fourcc XVID) in real time: frame k of the
// file is the first picture whose Write fell into [k / fps, (k + 1) / fps) after the first
// picture, and a slot no picture fell into repeats the one before. So the file plays as long as
// it was recorded, whatever rate the camera delivers. Encoding and writing run on a thread of the
// writer, so Write only copies the picture. Every frame reaches the file as it is encoded and the
// file is forced to the disk every two seconds of recording: a killed process or a power cut
// loses about the last two seconds. Safe to call from any thread.
class FrameWriter {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Creates `path`, or the first free "name (2).avi", "name (3).avi", ... when it exists; an
    // existing file is never opened. `fps` <= 0 records at 8, above 60 at 60. Null, with a
    // warning logged, when the file cannot be created or the encoder refuses `size`.
    // The rate a file asked to record at `fps` records at.
    static int RecordingFps(int fps);
    static std::unique_ptr<FrameWriter> Open(const std::string& path, cv::Size size, int fps,
                                             FrameWriterOptions options = {});
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // The file name actually used.
    const std::string& Path() const;
    int Fps() const;
    cv::Size FrameSize() const;

    // Records `picture` (8-bit BGR; BGRA and grey are taken too) at the clock's time. Pictures of
    // another size are scaled to FrameSize(). Copies the picture and returns; never waits for
    // the disk. Does nothing once closed or failed.
    void Write(const cv::Mat& picture);
    // Begins the timeline of a file opened without one at `startAt`, showing `firstFrame` until
    // the first picture comes: a file made ready ahead of its segment begins at the boundary.
    // Does nothing once the timeline has begun or the file is closed.
    void Begin(std::chrono::steady_clock::time_point startAt, const YuvFrame& firstFrame);
    // Records a frame's planes the same way, without copying them: nobody may draw into them
    // afterwards (a frame made writable again gets planes of its own).
    void Write(const YuvFrame& frame);
    // Records a frame's planes at the time `at` rather than now: a picture taken while its file
    // was being made. False, taking nothing, only while the way to the disk is full, so the
    // caller can hand it again later.
    bool Write(const YuvFrame& frame, std::chrono::steady_clock::time_point at);
    // True when a picture written now would be taken: its frame slot has none yet, there is room
    // on the way to the disk, and the file is open. A camera draws into a copy for the file only
    // then.
    bool WantsPicture() const;
    // Fills the file with the last picture up to the clock's time, as for a camera that stopped
    // delivering. The writer does this by itself when no picture came for a while.
    void Advance();
    // Pads the file to the clock's time, finishes it and closes it. Waits for the writer thread
    // a few seconds at most; a thread stuck on a dead disk is left to finish by itself. Called
    // again or by the destructor, does nothing.
    void Close();
    // Stops taking pictures and lets the writer thread finish the file up to `end` (not
    // including it) on its own; returns at once. Close then waits for the finished file.
    void Seal(std::chrono::steady_clock::time_point end);
    // True once the file has been finished or given up, after Seal or Close.
    bool Finished() const;

    // True once writing failed (disk full, I/O error): the file is closed as far as it could be.
    bool Failed() const;
    FrameWriterStats Stats() const;

  private:
    struct Key {
        explicit Key() = default;
    };

  public:
    struct State;
    FrameWriter(Key, std::shared_ptr<State> state);

  private:
    // Shared with the writer thread, which keeps it alive should Close give up waiting.
    std::shared_ptr<State> m_state;
    std::mutex m_closeMutex;
    std::jthread m_thread;
};
