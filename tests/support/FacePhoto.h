#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

// The face photograph of the test data (512 x 512, one frontal face) and pictures made from it.

// A file of the test data folder (WARDEN_TEST_DATA, else tests/data of the source tree).
std::string TestDataFile(const std::string& name);
// The cascade the build puts beside the program.
std::string BuiltFaceCascade();

// The photograph stretched to 640 x 480, as a camera would deliver it.
cv::Mat FacePicture();
// Where the face lies in FacePicture().
inline const cv::Rect kFaceBox(162, 19, 225, 168);
// The part of FacePicture() above the orange suit: nothing in it is red before marking.
inline const cv::Rect kAboveSuit(0, 0, 640, 190);
// A 640 x 480 grey picture with the face cropped and tiled 3 x 3: nine faces.
cv::Mat TiledFaces();
// An MJPEG AVI of FacePicture() at 25 frames a second; false when it cannot be written.
bool WriteFaceVideo(const std::string& path, int frames);

// The pixels of a picture that are strongly red (lossy pictures included): how many, their
// centre and their mean distance from it (a circle's centre and radius, when they form one).
struct RedPixels {
    int count = 0;
    cv::Point2d centre;
    double radius = 0;
};
RedPixels FindRed(const cv::Mat& bgr);
