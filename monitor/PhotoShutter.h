#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

// Plays the photo sound and then asks the capture for photos, on a thread of its own, so the
// window never waits for the sound device. A request asks for photos only while the capture
// command is still what it was when the request was made: a stop or a start in between wins.
// Requests made while the sound plays wait their turn, a few at most; more are dropped.
class PhotoShutter {
  public:
    PhotoShutter();
    ~PhotoShutter();
    PhotoShutter(const PhotoShutter&) = delete;
    PhotoShutter& operator=(const PhotoShutter&) = delete;

    void Request(const std::string& soundPath);
    // A run starts: requests made before it ask for nothing once their sound ends.
    void NoteStart() { ++m_starts; }

  private:
    struct Waiting {
        std::string soundPath;
        int command = 0;      // the capture command when asked
        uint64_t starts = 0;  // the runs started before it
    };

    void Run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<Waiting> m_waiting;  // guarded by m_mutex
    std::atomic<uint64_t> m_starts{0};
    std::jthread m_thread;  // last: stops before what it uses goes
};
