/*
 * Finds faces in a frame and turns them into coloured circles in the frame's own coordinates. Both
 * FindFaces overloads end in the same chain: the grey levels are shrunk, stretched if they are
 * video range, equalised and searched, and each hit is scaled back up. A cascade has to be loaded
 * first; until then the search yields no circles. Bad input and OpenCV errors while loading or
 * detecting end in an empty result, not an exception.
 */
#include "monitor/FaceDetect.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "monitor/MonitorLog.h"

namespace {

constexpr double kScaleStep = 1.1;
constexpr int kMinNeighbours = 2;
constexpr int kMinFace = 30;
constexpr int kCircleThickness = 3;

// Blue, green and red of each; constant data, so a colour asked for while other files are
// still being initialised is already there.
constexpr int kColours[8][3] = {
    {0, 0, 255},   {0, 128, 255}, {0, 255, 255}, {0, 255, 0},
    {255, 128, 0}, {255, 255, 0}, {255, 0, 0},   {255, 0, 255},
};

}  // namespace

// Defined here, where cv::CascadeClassifier is complete: the header only declares it, and
// unique_ptr needs the whole type to delete it.
FaceCascade::FaceCascade() = default;
FaceCascade::~FaceCascade() = default;

bool FaceCascade::Load(const std::string& path) {
    // Dropped first, so a failed load leaves no earlier cascade in use. The new one is moved in
    // only after it proved usable, which lets Loaded and Detect test the pointer alone.
    m_classifier.reset();
    auto classifier = std::make_unique<cv::CascadeClassifier>();
    try {
        if (!classifier->load(path) || classifier->empty()) {
            return false;
        }
    } catch (const cv::Exception& e) {
        // A file that is not XML, or is cut short, makes the parser throw.
        qCWarning(lcMonitor) << "face cascade" << path.c_str() << "cannot be read:" << e.what();
        return false;
    }
    m_classifier = std::move(classifier);
    return true;
}

bool FaceCascade::Loaded() const {
    return m_classifier != nullptr;
}

std::vector<cv::Rect> FaceCascade::Detect(const cv::Mat& reduced) {
    std::vector<cv::Rect> faces;
    if (!m_classifier || reduced.empty()) {
        return faces;
    }
    try {
        // The least size counts in reduced pixels: 30 there is 39 in the frame. The empty last
        // size sets no upper limit.
        m_classifier->detectMultiScale(reduced, faces, kScaleStep, kMinNeighbours, 0,
                                       cv::Size(kMinFace, kMinFace), cv::Size());
    } catch (const cv::Exception& e) {
        qCWarning(lcMonitor) << "face detection failed:" << e.what();
        faces.clear();
    }
    return faces;
}

cv::Mat GreyOf(const cv::Mat& frame) {
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

cv::Size ReducedSize(cv::Size frame) {
    return {cvRound(frame.width / kFaceScale), cvRound(frame.height / kFaceScale)};
}

cv::Mat Reduce(const cv::Mat& grey) {
    cv::Mat reduced;
    const cv::Size size = ReducedSize(grey.size());
    // cv::resize throws on an empty target size, so an empty image gives an empty result instead.
    if (size.width > 0 && size.height > 0) {
        cv::resize(grey, reduced, size, 0, 0, cv::INTER_LINEAR);
    }
    return reduced;
}

void Equalise(cv::Mat& reduced) {
    if (!reduced.empty()) {
        cv::equalizeHist(reduced, reduced);
    }
}

FaceCircle CircleFor(const cv::Rect& face, int index) {
    FaceCircle circle;
    // A face at x 100, 60 wide and 60 high, has its middle at 130, so the centre lands at 169; the
    // radius, half the mean side, is 30 * 1.3 = 39.
    circle.centre.x = cvRound((face.x + face.width * 0.5) * kFaceScale);
    circle.centre.y = cvRound((face.y + face.height * 0.5) * kFaceScale);
    circle.radius = cvRound((face.width + face.height) * 0.25 * kFaceScale);
    circle.colour = FaceColour(index);
    return circle;
}

cv::Scalar FaceColour(int index) {
    // The index must not be negative, since % keeps the sign; index 8 is red again.
    const int* bgr = kColours[index % 8];
    return cv::Scalar(bgr[0], bgr[1], bgr[2]);
}

void DrawFaceCircles(cv::Mat& frame, const std::vector<FaceCircle>& circles) {
    for (const FaceCircle& c : circles) {
        cv::circle(frame, c.centre, c.radius, c.colour, kCircleThickness, cv::LINE_8, 0);
    }
}

std::vector<FaceCircle> FindFaces(const cv::Mat& frame, FaceCascade& cascade) {
    if (frame.empty() || frame.type() != CV_8UC3) {
        return {};
    }
    return FindFaces(GreyPlane{GreyOf(frame), false}, cascade);
}

std::vector<FaceCircle> FindFaces(const GreyPlane& grey, FaceCascade& cascade) {
    std::vector<FaceCircle> circles;
    if (grey.levels.empty() || grey.levels.type() != CV_8UC1) {
        return circles;
    }
    cv::Mat reduced = Reduce(grey.levels);
    // Maps 16 to 0 and 235 to 255; convertTo saturates, so levels outside that range end at 0 or
    // 255.
    if (grey.videoRange && !reduced.empty()) {
        // Luma of video range has the BGR grey's levels squeezed into 16 to 235.
        reduced.convertTo(reduced, CV_8U, 255.0 / 219.0, -16.0 * 255.0 / 219.0);
    }
    Equalise(reduced);
    const std::vector<cv::Rect> faces = cascade.Detect(reduced);
    circles.reserve(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        circles.push_back(CircleFor(faces[i], static_cast<int>(i)));
    }
    return circles;
}

void DetectAndMarkFaces(cv::Mat& frame, FaceCascade& cascade) {
    // The search is complete before the first circle is drawn, so no circle can disturb it.
    DrawFaceCircles(frame, FindFaces(frame, cascade));
}
