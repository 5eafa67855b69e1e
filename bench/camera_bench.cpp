// Per-frame cost of each step a camera's 640 x 480 frame takes on the camera's threads, the way
// monitoring takes it now (in the decoder's planes) and the way it took it before (converted to
// BGR at once), with the time label, into a cell of a 2 x 2 grid (479 x 359).
//
//   cmake --build build --target benchmarks && ./build/bench/camera_bench [frames]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/CameraDS.h"
#include "camera/CameraList.h"
#include "camera/PictureScaler.h"
#include "monitor/ActivityMeter.h"
#include "monitor/CellCanvas.h"
#include "monitor/DrawFrame.h"
#include "monitor/HalfGrey.h"
#include "monitor/Overlay.h"
#include "monitor/OverlayMarks.h"
#include "monitor/TimeLabel.h"
#include "platform/DeviceContext.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
const cv::Size kCell(479, 359);
// Written far faster than real time so the file's own pacing does not hide the decoding cost.
constexpr double kFileFps = 1000.0;
constexpr int kFileFrames = 240;
// Of the camera's 25 frames a second, the file takes 8.
constexpr double kRecorded = 8.0 / 25.0;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes its own copy because it sorts. With an even count it gives the upper of the two middle
// values: for 1, 2, 3, 4 the index is 2 and the result 3. No values give 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The file is complete once this returns, because the writer closes it in its destructor; the
// caller opens it only after that.
bool WriteVideo(const std::string& path) {
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           kFileFps, cv::Size(kWidth, kHeight));
    if (!writer.isOpened()) {
        return false;
    }
    cv::Mat frame(kHeight, kWidth, CV_8UC3);
    for (int i = 0; i < kFileFrames; ++i) {
        // Background, circle and number change with each frame, so no two neighbouring pictures
        // are the same. The circle moves 5 pixels a frame and is back at the left edge at frame
        // 128, since 128 x 5 = 640.
        frame.setTo(cv::Scalar(i % 256, (3 * i) % 256, 128));
        cv::circle(frame, cv::Point((i * 5) % kWidth, kHeight / 2), 60, cv::Scalar(255, 255, 255),
                   cv::FILLED);
        cv::putText(frame, std::to_string(i), cv::Point(20, 60), cv::FONT_HERSHEY_SIMPLEX, 2.0,
                    cv::Scalar(0, 0, 0), 3);
        writer.write(frame);
    }
    return true;
}

// The cell's back buffer, as the preview cell keeps it.
class BenchCell : public CellCanvas {
  public:
    void Paint(int width, int height,
               const std::function<void(platform::DeviceContext&)>& draw) override {
        // The image is made anew only when the size changes, so after the first frame the cell
        // step includes no allocation here.
        if (m_image.width() != width || m_image.height() != height) {
            m_image = QImage(width, height, QImage::Format_RGB32);
        }
        platform::DeviceContext dc(m_image);
        draw(dc);
    }

  private:
    QImage m_image;
};

// Drops what the meters deliver, so the activity steps time the measuring and not any storing.
class NullSink : public ActivitySink {
  public:
    void Put(const ActivitySecond&) override {}
};

struct Step {
    const char* name;
    double share;  // of the frames it is done for
    // One duration for each timed run after the warm-up.
    std::vector<double> ms;
};

// Weighs each step's median by its share of the frames: a step of 0.500 ms done for 0.32 of them
// counts as 0.160 ms. The total has to be known before the first percentage, hence two passes. It
// is a sum of weighted medians, not the median of whole frames.
void Print(const char* title, const std::vector<Step>& steps) {
    double total = 0;
    for (const Step& s : steps) {
        total += Median(s.ms) * s.share;
    }
    std::printf("%s\n", title);
    for (const Step& s : steps) {
        std::printf("  %-44s %7.3f ms x %4.2f = %6.3f ms %5.1f%%\n", s.name, Median(s.ms), s.share,
                    Median(s.ms) * s.share, 100.0 * Median(s.ms) * s.share / total);
    }
    std::printf("  %-44s %30.3f ms\n", "a frame in all", total);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks its platform then. A value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 10, so there is always something to
    // time.
    const int frames = argc > 1 ? std::max(atoi(argv[1]), 10) : 1000;
    const TempDir dir;
    const std::string video = dir.File("bench.avi");
    if (!WriteVideo(video)) {
        std::fprintf(stderr, "cannot write %s\n", video.c_str());
        return 1;
    }
    // Has to be in place before the devices are counted below, or the file would not be among
    // them.
    SetStreamSourceReader([video] {
        return std::vector<StreamSourceEntry>{{video, "bench", StreamKind::kFile}};
    });
    // The stream source comes after any V4L2 camera of this machine.
    const int index = CCameraDS::GetDeviceCount() - 1;
    CCameraDS camera;
    int width = kWidth;
    int height = kHeight;
    // A negative index means that no device was found, and it is tested first so that Open never
    // gets it.
    if (index < 0 || !camera.Open(index, false, width, height)) {
        std::fprintf(stderr, "cannot open the stream source\n");
        return 1;
    }

    const TimeLabel label;
    const cv::Point origin = label.OriginFor({kWidth, kHeight});
    // The text is taken once, so both ways draw the same label and formatting the time is not part
    // of any step.
    const std::string text = TimeLabel::TextFor(platform::WallClockNow());
    Overlay labelOverlay;
    labelOverlay.Set({LabelMark(label, text, origin)});
    NullSink sink;
    // Each way has its own meter, so neither sees the other's greys between its own.
    ActivityMeter newMeter(1, sink);
    ActivityMeter oldMeter(2, sink);
    BenchCell cell;
    CellDrawing drawing;
    PictureScaler bgrScaler;
    PictureScaler encoderScaler;
    ffmpeg::FramePtr encoderPicture(av_frame_alloc());
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them. Both ways' encoder steps write into this one picture.
    encoderPicture->format = AV_PIX_FMT_YUV420P;
    encoderPicture->width = kWidth;
    encoderPicture->height = kHeight;
    av_frame_get_buffer(encoderPicture.get(), 0);
    QImage oldCell(kCell.width, kCell.height, QImage::Format_RGB32);
    cv::Mat bgr;
    cv::Mat copy;
    cv::Mat newGrey;
    cv::Mat oldGrey;
    cv::Mat resized;
    cv::Mat reduced;
    cv::Mat oldRecorded;
    ffmpeg::SwsPtr oldEncoderScaler;

    // The loop below addresses the steps by position, so the order here and the indices there must
    // change together.
    std::vector<Step> now = {{"decode into the decoder's planes", 1, {}},
                             {"activity on the luma plane", 1, {}},
                             {"cell: scale, convert, label, into the cell", 1, {}},
                             {"file: copy with the label blended in", kRecorded, {}},
                             {"file: full range to the encoder's video range", kRecorded, {}}};
    std::vector<Step> before = {{"BGR conversion of the decoded frame", 1, {}},
                                {"the reader's copy", 1, {}},
                                {"activity on BGR", 1, {}},
                                {"label printed into BGR", 1, {}},
                                {"cell: resize, convert into the cell", 1, {}},
                                {"file: clone of the labelled frame", kRecorded, {}},
                                {"file: BGR to the encoder's planes", kRecorded, {}}};
    YuvFrame planes;
    // The first 20 rounds run untimed, so that first-time work such as allocating buffers and
    // setting up scalers stays out of the medians.
    const int warmup = 20;
    for (int i = 0; i < frames + warmup; ++i) {
        const bool keep = i >= warmup;
        // The work is done in every round and only the recording depends on keep, since later
        // steps use what earlier ones leave behind.
        auto time = [&](Step& step, const std::function<void()>& work) {
            const auto t0 = Clock::now();
            work();
            if (keep) {
                step.ms.push_back(Ms(Clock::now() - t0));
            }
        };
        // One time for both meters, so they see the same frame at the same moment.
        const auto at = Clock::now();
        bool got = false;
        time(now[0], [&] { got = camera.GrabPlanes(planes); });
        // Every step below works on this picture, so without one the round ends here.
        if (!got) {
            continue;
        }
        time(now[1], [&] {
            HalfGrey(planes.Grey(), newGrey);
            newMeter.Add(newGrey, 0, at);
        });
        time(now[2], [&] {
            DrawFrameToCell(planes, {&labelOverlay}, kCell.width, kCell.height, &cell, drawing);
        });
        // The label is blended into a copy made writable first, because the steps after this one
        // still read planes and the old way prints its own label.
        time(now[3], [&] {
            YuvFrame recorded = planes;
            recorded.MakeWritable();
            labelOverlay.BlendInto(recorded);
        });
        time(now[4], [&] { encoderScaler.ToVideo420(planes, *encoderPicture); });

        // From here each step feeds the next: bgr is copied, the copy is measured, labelled and
        // scaled into the cell, and its clone goes to the encoder.
        time(before[0], [&] { bgrScaler.ToBgr(planes, bgr); });
        // copyTo reuses the buffer while size and type stay the same, so after the first frame
        // this is the cost of copying alone.
        time(before[1], [&] { bgr.copyTo(copy); });
        time(before[2], [&] {
            HalfGrey(copy, oldGrey);
            oldMeter.Add(oldGrey, 0, at);
        });
        // Printed after the activity step, so the meter gets the picture without the label.
        time(before[3], [&] { label.Print(copy, text, origin); });
        time(before[4], [&] {
            platform::StretchPixels(copy, resized, kCell, platform::StretchMode::kHalftone,
                                    reduced);
            // Wraps the image's own memory, so the conversion writes straight into the cell. The
            // row length comes from the image, whose rows may be padded. Size and type must match
            // what cvtColor produces, or it would allocate a new buffer and leave the image
            // unchanged.
            cv::Mat into(kCell.height, kCell.width, CV_8UC4, oldCell.bits(),
                         static_cast<size_t>(oldCell.bytesPerLine()));
            cv::cvtColor(resized, into, cv::COLOR_BGR2BGRA);
        });
        // Unlike copyTo above, clone allocates a new buffer each time, and that is part of this
        // step's cost.
        time(before[5], [&] { oldRecorded = copy.clone(); });
        time(before[6], [&] {
            // sws_getCachedContext returns the context it was given if the parameters match, and
            // otherwise frees it and makes another. The pointer is therefore released first, so
            // that reset cannot free it a second time. With constant parameters the context is
            // made once, during the warm-up.
            oldEncoderScaler.reset(sws_getCachedContext(
                oldEncoderScaler.release(), kWidth, kHeight, AV_PIX_FMT_BGR24, kWidth, kHeight,
                AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
            // BGR24 is packed, so only the first plane is used; a row of 640 pixels takes 640 x 3
            // = 1920 bytes.
            const uint8_t* src[4] = {oldRecorded.data, nullptr, nullptr, nullptr};
            const int stride[4] = {static_cast<int>(oldRecorded.step[0]), 0, 0, 0};
            sws_scale(oldEncoderScaler.get(), src, stride, 0, kHeight, encoderPicture->data,
                      encoderPicture->linesize);
        });
    }
    camera.Close();
    std::printf("camera_bench: %zu frames %dx%d from an MJPEG file source, median a step\n",
                now[0].ms.size(), width, height);
    Print("now, in the decoder's planes:", now);
    Print("before, in BGR (the decoding itself is in the first step of 'now'):", before);
    return 0;
}
