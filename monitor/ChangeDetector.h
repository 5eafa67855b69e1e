#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

// What one frame changed.
struct FrameChange {
    double changed = 0;  // percent of the picture whose change exceeds the camera's noise
    double motion = 0;   // mean grey-level difference from the previous frame (0 to 255)
};

// Tells, frame by frame, how much of a small grey picture differs from the still scene: the
// share of its pixels whose change exceeds the camera's own noise. It learns the still scene (a
// background that follows slow changes of light) and the camera's noise level while the picture
// is still. A change of the whole picture's brightness (a light switched on, the camera's own
// exposure step) is taken out before counting, and a changed pixel none of whose neighbours
// changed is not counted. Used by one thread.
class ChangeDetector {
  public:
    // `small` is 8-bit grey, the same size every time (another size starts over); `elapsed` is
    // the time since the previous frame in seconds.
    FrameChange Measure(const cv::Mat& small, double elapsed);

    // The noise level learned so far, in grey levels (standard deviation of a still pixel).
    double Noise() const { return m_noise; }
    // A difference beyond this many grey levels counts as a change.
    double Threshold() const;

  private:
    struct Brightness {
        double gain = 1;
        double offset = 0;
    };

    void Start(const cv::Mat& small);
    // How the picture's brightness as a whole went from the background to `small`.
    Brightness FitBrightness(const cv::Mat& small);
    double Motion(const cv::Mat& small);
    void LearnNoise(double frameNoise, double share, double elapsed);
    void Follow(const cv::Mat& small, const Brightness& brightness, double elapsed, double share);

    cv::Mat m_background;  // CV_32F: the still scene
    cv::Mat m_changed;     // CV_8U: 1 where the last frame changed
    cv::Mat m_changedFor;  // CV_32F: seconds each pixel has stayed changed
    cv::Mat m_previous;    // CV_8U: the previous frame, blurred, for the motion
    cv::Mat m_blurred;
    cv::Mat m_residual;  // CV_32F: the last frame less the background
    std::vector<float> m_deviations;
    double m_noise = 0;
    int m_frames = 0;
    double m_wholeSceneFor = 0;  // seconds most of the picture has stayed changed
};
