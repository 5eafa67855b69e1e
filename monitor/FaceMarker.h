#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "monitor/FaceDetect.h"

// Where faces are searched for.
enum class FaceMarkingMode {
    // On a thread beside the capture loop, on each camera's newest frame; every frame is marked
    // with the newest circles found for its camera. Detection never holds up a pass.
    kBesideTheLoop,
    // In the pass itself, on every frame before it is shown: exact, but a pass then lasts one
    // detection per camera.
    kInEveryPass,
};

// Searches one camera's newest frame at a time on a thread of its own, taking the cameras in
// turn. Each camera holds at most one frame waiting, the newest; older ones are replaced.
class FaceSearchWorker {
  public:
    explicit FaceSearchWorker(std::unique_ptr<FaceCascade> cascade);
    ~FaceSearchWorker();
    FaceSearchWorker(const FaceSearchWorker&) = delete;
    FaceSearchWorker& operator=(const FaceSearchWorker&) = delete;

    // Hands in the grey levels of the camera's newest frame (copied) to be searched.
    void Offer(int camera, const GreyPlane& grey);
    // The circles of the camera's newest finished search; none before the first.
    std::vector<FaceCircle> Circles(int camera) const;
    // Drops the camera's waiting frame and circles; a search under way for it is not kept.
    void Forget(int camera);

  private:
    struct Slot {
        cv::Mat waiting;
        bool videoRange = false;
        bool fresh = false;
        uint64_t generation = 0;  // moved on by Forget
        uint64_t served = 0;      // when this camera was last searched, in searches
        std::vector<FaceCircle> circles;
    };

    void Run(std::stop_token stop);

    std::unique_ptr<FaceCascade> m_cascade;  // the worker thread's alone
    mutable std::mutex m_mutex;
    std::condition_variable_any m_offered;
    std::map<int, Slot> m_slots;  // guarded by m_mutex; one per camera
    uint64_t m_searches = 0;      // guarded by m_mutex
    cv::Mat m_searching;          // the worker thread's
    bool m_searchingVideoRange = false;
    std::jthread m_thread;  // last: stops before the state it uses goes away
};

// Face marking for one run of the capture thread: loads the cascade when made and circles the
// faces of each frame while detect/face is 1. Every camera's thread marks its own frames.
class FaceMarking {
  public:
    FaceMarking(const std::string& cascadePath, FaceMarkingMode mode);
    ~FaceMarking();
    FaceMarking(const FaceMarking&) = delete;
    FaceMarking& operator=(const FaceMarking&) = delete;

    // When detect/face is 1 (read now), has the grey levels of camera `camera`'s frame searched
    // and gives the circles to draw into that frame. Otherwise forgets what was found for that
    // camera, so turning marking on again never shows old circles, and gives none.
    std::vector<FaceCircle> Circles(int camera, const GreyPlane& grey);
    // The same for a BGR frame, drawing the circles into it.
    void Mark(int camera, cv::Mat& frame);
    // True while detect/face is 1: every frame is searched, at full size.
    bool Searching() const;
    // How many faces the camera's newest search found; 0 while marking is off or before the
    // first search.
    int FaceCount(int camera) const;

  private:
    FaceMarkingMode m_mode;
    mutable std::mutex m_passMutex;              // guards the cascade and the counts below
    std::map<int, int> m_inPassCounts;           // searching in the pass: the last count per camera
    std::unique_ptr<FaceCascade> m_cascade;      // searching in the pass
    std::unique_ptr<FaceSearchWorker> m_worker;  // searching beside the loop
};
