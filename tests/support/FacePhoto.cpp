#include "FacePhoto.h"

#include <stdlib.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

std::string TestDataFile(const std::string& name) {
    const char* dir = getenv("WARDEN_TEST_DATA");
    const std::string folder =
        dir != nullptr && *dir != '\0' ? std::string(dir) : WARDEN_SOURCE_DIR "/tests/data";
    return folder + "/" + name;
}

std::string BuiltFaceCascade() {
    return WARDEN_BUILD_DIR "/faceS_20_20.xml";
}

cv::Mat FacePicture() {
    const cv::Mat photo = cv::imread(TestDataFile("astronaut.png"), cv::IMREAD_COLOR);
    cv::Mat picture;
    if (!photo.empty()) {
        cv::resize(photo, picture, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    }
    return picture;
}

cv::Mat TiledFaces() {
    const cv::Mat photo = cv::imread(TestDataFile("astronaut.png"), cv::IMREAD_COLOR);
    cv::Mat canvas(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
    if (photo.empty()) {
        return {};
    }
    constexpr int kTile = 140;
    cv::Mat tile;
    cv::resize(photo(cv::Rect(120, 10, 200, 200)), tile, cv::Size(kTile, kTile), 0, 0,
               cv::INTER_AREA);
    const int gapX = (canvas.cols - 3 * kTile) / 4;
    const int gapY = (canvas.rows - 3 * kTile) / 4;
    for (int i = 0; i < 9; ++i) {
        const cv::Rect at(gapX + (i % 3) * (kTile + gapX), gapY + (i / 3) * (kTile + gapY), kTile,
                          kTile);
        tile.copyTo(canvas(at));
    }
    return canvas;
}

bool WriteFaceVideo(const std::string& path, int frames) {
    const cv::Mat picture = FacePicture();
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0,
                           cv::Size(640, 480));
    if (picture.empty() || !writer.isOpened()) {
        return false;
    }
    for (int i = 0; i < frames; ++i) {
        writer.write(picture);
    }
    return true;
}

RedPixels FindRed(const cv::Mat& bgr) {
    RedPixels red;
    cv::Mat mask;
    cv::inRange(bgr, cv::Scalar(0, 0, 170), cv::Scalar(90, 90, 255), mask);
    red.count = cv::countNonZero(mask);
    if (red.count == 0) {
        return red;
    }
    std::vector<cv::Point> points;
    cv::findNonZero(mask, points);
    for (const cv::Point& p : points) {
        red.centre += cv::Point2d(p);
    }
    red.centre /= static_cast<double>(points.size());
    for (const cv::Point& p : points) {
        red.radius += cv::norm(cv::Point2d(p) - red.centre);
    }
    red.radius /= static_cast<double>(points.size());
    return red;
}
