#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "camera/YuvFrame.h"

namespace cv {
class CascadeClassifier;
}

// Frames are searched for faces at this fraction of their size; circles are scaled back by it.
inline constexpr double kFaceScale = 1.3;

// A face's circle in the frame, in the colour of its position in the detector's result.
struct FaceCircle {
    cv::Point centre;
    int radius = 0;
    cv::Scalar colour;
    bool operator==(const FaceCircle&) const = default;
};

// A frontal-face Haar cascade. One thread at a time may use an instance.
class FaceCascade {
  public:
    FaceCascade();
    ~FaceCascade();
    FaceCascade(const FaceCascade&) = delete;
    FaceCascade& operator=(const FaceCascade&) = delete;

    // Loads the cascade file; false (and nothing loaded) when it is missing or not a cascade.
    bool Load(const std::string& path);
    bool Loaded() const;

    // The faces in a reduced, equalised grey image, in the detector's order: scale step 1.1,
    // 2 neighbours, flags 0, at least 30 x 30. None without a cascade or when detection fails.
    std::vector<cv::Rect> Detect(const cv::Mat& reduced);

  private:
    std::unique_ptr<cv::CascadeClassifier> m_classifier;
};

// The steps of the search, each on its own so their costs can be measured.
// The grey image of a BGR frame.
cv::Mat GreyOf(const cv::Mat& frame);
// The size searched: each side divided by 1.3 and rounded to nearest, halves to even.
cv::Size ReducedSize(cv::Size frame);
// The grey image shrunk to ReducedSize with bilinear interpolation.
cv::Mat Reduce(const cv::Mat& grey);
// Equalises the image's histogram in place.
void Equalise(cv::Mat& reduced);
// The circle of face number `index` found at `face` in the reduced image.
FaceCircle CircleFor(const cv::Rect& face, int index);
// Colour number index mod 8: red, orange, yellow, green, light blue, cyan, blue, magenta (BGR).
cv::Scalar FaceColour(int index);
// Draws the circles into the frame: 3 pixels thick, 8-connected.
void DrawFaceCircles(cv::Mat& frame, const std::vector<FaceCircle>& circles);

// Searches the frame for faces and gives their circles in frame coordinates. None for a frame
// too small to search or without a cascade.
std::vector<FaceCircle> FindFaces(const cv::Mat& frame, FaceCascade& cascade);
// The same for a frame's grey levels (its luma plane): the search sees what it sees in the grey
// of the BGR picture.
std::vector<FaceCircle> FindFaces(const GreyPlane& grey, FaceCascade& cascade);

// Circles every face in the frame. The caller draws the marked frame into the cell.
void DetectAndMarkFaces(cv::Mat& frame, FaceCascade& cascade);
