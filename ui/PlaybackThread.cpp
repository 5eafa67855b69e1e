#include "ui/PlaybackThread.h"

#include <algorithm>

#include "recordings/RecordingDecoder.h"
#include "ui/PictureTooLarge.h"

namespace {

// How often a paused thread looks at its stop token.
constexpr std::chrono::milliseconds kIdlePoll(500);
// No more pictures a second than a screen shows; faster playing skips frames instead.
constexpr double kMaxShownPerSecond = 30;

}  // namespace

PlaybackThread::PlaybackThread(FrameReady ready)
    : m_ready(std::move(ready)), m_thread([this](std::stop_token stop) { Run(stop); }) {}

PlaybackThread::~PlaybackThread() {
    m_thread.request_stop();
    m_changed.notify_all();
}

void PlaybackThread::Open(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        m_wanted.open = path;
        m_wanted.seek.reset();
        m_wanted.step = 0;
        m_wanted.playing = false;
        m_pending = true;
    }
    m_changed.notify_one();
}

void PlaybackThread::SeekTo(double seconds) {
    {
        std::lock_guard lock(m_mutex);
        m_wanted.seek = seconds;
        m_wanted.step = 0;
        m_pending = true;
    }
    m_changed.notify_one();
}

void PlaybackThread::Step(int direction) {
    {
        std::lock_guard lock(m_mutex);
        m_wanted.step += direction > 0 ? 1 : -1;
        m_wanted.playing = false;
        m_pending = true;
    }
    m_changed.notify_one();
}

void PlaybackThread::SetPlaying(bool playing) {
    {
        std::lock_guard lock(m_mutex);
        m_wanted.playing = playing;
        m_pending = true;
    }
    m_changed.notify_one();
}

void PlaybackThread::SetSpeed(int speed) {
    {
        std::lock_guard lock(m_mutex);
        m_wanted.speed = std::clamp(speed, 1, 64);
        m_pending = true;
    }
    m_changed.notify_one();
}

void PlaybackThread::Deliver(const cv::Mat& bgr, double time, bool atEnd, bool failed) {
    PlaybackFrame frame;
    if (!bgr.empty()) {
        frame.image = QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step[0]),
                             QImage::Format_BGR888)
                          .copy();
    }
    frame.time = time;
    frame.duration = m_decoder ? m_decoder->Duration() : 0;
    frame.playing = m_playing;
    frame.atEnd = atEnd;
    frame.failed = failed;
    m_ready(std::move(frame));
}

void PlaybackThread::DeliverProblem() {
    PlaybackFrame frame;
    frame.atEnd = true;
    frame.failed = true;
    if (m_decoder && m_decoder->Why() == RecordingDecoder::Problem::kTooLarge) {
        frame.problem = PictureTooLargeText(m_decoder->PictureSize());
    }
    m_decoder.reset();
    m_playing = false;
    m_ready(std::move(frame));
}

void PlaybackThread::Seek(double seconds) {
    if (!m_decoder) {
        return;
    }
    cv::Mat bgr;
    double time = 0;
    if (m_decoder->Seek(seconds, bgr, time)) {
        m_shown = time;
        m_atEnd = false;
        Deliver(bgr, time, false);
    } else if (m_decoder->Why() != RecordingDecoder::Problem::kNone) {
        DeliverProblem();
        return;
    }
    m_anchorMedia = m_shown;
    m_anchorWall = std::chrono::steady_clock::now();
}

void PlaybackThread::PlayOn() {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_anchorWall).count();
    const double due = m_anchorMedia + elapsed * m_speed;
    const double frame = 1.0 / std::max(1.0, m_decoder->Fps());
    cv::Mat bgr;
    double time = m_shown;
    bool decoded = false;
    // Frames due since the last one shown; the newest of them is shown.
    while (m_shown + frame <= due + 1e-9) {
        if (!m_decoder->Next(bgr, time)) {
            if (m_decoder->Why() != RecordingDecoder::Problem::kNone) {
                DeliverProblem();
                return;
            }
            m_playing = false;
            m_atEnd = true;
            Deliver(bgr, m_shown, true);
            return;
        }
        m_shown = time;
        decoded = true;
    }
    if (decoded) {
        Deliver(bgr, m_shown, false);
    }
}

void PlaybackThread::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        Wanted wanted;
        {
            std::unique_lock lock(m_mutex);
            auto wait = kIdlePoll;
            if (m_playing && m_decoder) {
                // The next frame is due, or the screen's next refresh, whichever is later.
                const double frame = 1.0 / std::max(1.0, m_decoder->Fps());
                const double step = std::max(frame / m_speed, 1.0 / kMaxShownPerSecond);
                wait = std::chrono::milliseconds(std::max(1, static_cast<int>(step * 1000)));
            }
            m_changed.wait_for(lock, stop, wait, [this] { return m_pending; });
            if (stop.stop_requested()) {
                break;
            }
            wanted = m_wanted;
            m_wanted.open.reset();
            m_wanted.seek.reset();
            m_wanted.step = 0;
            m_wanted.playing.reset();
            m_pending = false;
        }
        if (wanted.speed != m_speed) {
            // The clock goes on from where the picture is, at the new pace.
            m_anchorMedia = m_shown;
            m_anchorWall = std::chrono::steady_clock::now();
            m_speed = wanted.speed;
        }
        if (wanted.open) {
            m_decoder.reset();
            m_playing = false;
            m_shown = 0;
            if (!wanted.open->empty()) {
                m_decoder = std::make_unique<RecordingDecoder>();
                if (!m_decoder->Open(*wanted.open)) {
                    DeliverProblem();
                    continue;
                }
                Seek(0);
            }
        }
        if (!m_decoder) {
            continue;
        }
        if (wanted.seek) {
            Seek(*wanted.seek);
        }
        if (!m_decoder) {
            continue;  // its pictures were refused
        }
        if (wanted.step > 0) {
            cv::Mat bgr;
            double time = 0;
            for (int i = 0; i < wanted.step; ++i) {
                if (m_decoder->Next(bgr, time)) {
                    m_shown = time;
                }
            }
            if (m_decoder->Why() != RecordingDecoder::Problem::kNone) {
                DeliverProblem();
                continue;
            }
            if (!bgr.empty()) {
                Deliver(bgr, m_shown, false);
            }
        } else if (wanted.step < 0) {
            const double frame = 1.0 / std::max(1.0, m_decoder->Fps());
            Seek(std::max(0.0, m_shown + (wanted.step + 0.5) * frame));
        }
        if (wanted.playing && m_decoder) {
            if (*wanted.playing && m_atEnd) {
                Seek(0);  // played to the end: from the start again
            }
            m_playing = *wanted.playing && m_decoder;
            m_anchorMedia = m_shown;
            m_anchorWall = std::chrono::steady_clock::now();
            Deliver(cv::Mat(), m_shown, m_atEnd);
        }
        if (m_playing && m_decoder) {
            PlayOn();
        }
    }
}
