/*
 * Turns the user's clicks into commands for the playback thread and that thread's frames into what
 * the window shows. Load, SeekTo, SetPlaying and Step only send a request; the answer comes back
 * as a PlaybackFrame through OnFrame, on the playback thread, and then ShowLatest, on the window's
 * thread, which updates picture, seek bar, time text and play button. OnFrame touches only
 * m_latest and m_updateQueued, both under m_latestMutex. Until an answer arrives, m_pendingSeek
 * and m_playAsked hold what was asked for.
 */
#include "ui/RecordingPlayer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "recordings/RecordingLimits.h"
#include "ui/ActivitySeekBar.h"

namespace {

constexpr int kSpeeds[] = {1, 2, 4, 8, 16};
// The threshold slider moves in tenths of a percent of the picture, up to a tenth of it.
constexpr int kTenthsMost = 100;

QString PercentText(double percent) {
    return QStringLiteral("事件阈值 %1%").arg(percent, 0, 'f', 1);
}

// The time of day of a moment on the wall clock.
QString TimeOfDay(double wall) {
    const QDateTime t =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(wall) * 1000));
    return t.toString(QStringLiteral("HH:mm:ss"));
}

// Rounds down, so a second is shown only once it is reached: 3725.9 gives 3725, shown as 01:02:05.
QString Clock(double seconds) {
    const auto s = static_cast<qlonglong>(std::floor(PlausibleSeconds(seconds)));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 120);
}

// An image and a message replace each other, so paintEvent can tell from a null image alone that
// the message is to be drawn.
void PictureView::SetImage(const QImage& image) {
    m_image = image;
    m_message.clear();
    update();
}

void PictureView::SetMessage(const QString& message) {
    m_image = QImage();
    m_message = message;
    update();
}

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull()) {
        painter.setPen(QColor(200, 200, 200));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_message);
        return;
    }
    // The picture is fitted and centred on black: 1920x1080 in an 800x600 widget is drawn at
    // 800x450, starting 75 pixels down.
    QSize size = m_image.size();
    size.scale(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

RecordingPlayer::RecordingPlayer(QWidget* parent) : QWidget(parent) {
    m_picture = new PictureView(this);
    m_picture->SetMessage(QStringLiteral("双击列表中的录像进行播放"));
    m_seekBar = new ActivitySeekBar(this);

    auto* previousEvent = new QPushButton(QStringLiteral("上一事件"), this);
    auto* back = new QPushButton(QStringLiteral("◀ 单帧"), this);
    m_play = new QPushButton(QStringLiteral("播放"), this);
    auto* forward = new QPushButton(QStringLiteral("单帧 ▶"), this);
    auto* nextEvent = new QPushButton(QStringLiteral("下一事件"), this);
    back->setToolTip(QStringLiteral("后退一帧"));
    forward->setToolTip(QStringLiteral("前进一帧"));
    m_speed = new QComboBox(this);
    for (int speed : kSpeeds) {
        m_speed->addItem(QStringLiteral("%1×").arg(speed), speed);
    }
    m_speed->setToolTip(QStringLiteral("播放速度"));
    m_threshold = new QSlider(Qt::Horizontal, this);
    m_threshold->setRange(1, kTenthsMost);
    // Set before valueChanged is connected, so building the player emits no thresholdChanged; the
    // label and the seek bar's rule are therefore filled in by hand further down.
    m_threshold->setValue(static_cast<int>(std::lround(kDefaultEventThreshold * 10)));
    m_threshold->setMinimumWidth(80);
    m_threshold->setMaximumWidth(160);
    m_threshold->setToolTip(QStringLiteral("画面中变化的部分达到此比例的秒算作事件"));
    m_thresholdText = new QLabel(this);
    m_faces = new QCheckBox(QStringLiteral("人脸算作事件"), this);
    m_faces->setToolTip(QStringLiteral("出现人脸的秒即使画面变化很小也算作事件"));
    m_time = new QLabel(this);
    m_time->setTextInteractionFlags(Qt::NoTextInteraction);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // An ignored width keeps the long time text from widening the window; it takes the room the
    // row has left.
    m_time->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Two rows, so the player fits a small or scaled screen.
    auto* controls = new QHBoxLayout;
    controls->addWidget(previousEvent);
    controls->addWidget(back);
    controls->addWidget(m_play);
    controls->addWidget(forward);
    controls->addWidget(nextEvent);
    controls->addWidget(m_speed);
    controls->addStretch(1);
    auto* settings = new QHBoxLayout;
    settings->addWidget(m_thresholdText);
    settings->addWidget(m_threshold);
    settings->addWidget(m_faces);
    settings->addWidget(m_time, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_seekBar);
    layout->addLayout(controls);
    layout->addLayout(settings);

    connect(m_seekBar, &ActivitySeekBar::seekRequested, this, [this](double s) { SeekTo(s); });
    // This only asks. The button's text and m_playing change in ShowLatest, once the thread
    // reports the new state.
    connect(m_play, &QPushButton::clicked, this, [this] { SetPlaying(!m_playing); });
    connect(back, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(forward, &QPushButton::clicked, this, [this] { Step(1); });
    connect(nextEvent, &QPushButton::clicked, this, [this] { emit eventJumpAsked(1); });
    connect(previousEvent, &QPushButton::clicked, this, [this] { emit eventJumpAsked(-1); });
    previousEvent->setToolTip(QStringLiteral("上一个事件（PgUp）"));
    nextEvent->setToolTip(QStringLiteral("下一个事件（PgDn）"));
    m_play->setToolTip(QStringLiteral("播放或暂停（空格）"));
    connect(m_speed, &QComboBox::currentIndexChanged, this, [this](int) {
        if (m_thread) {
            m_thread->SetSpeed(m_speed->currentData().toInt());
        }
    });
    connect(m_threshold, &QSlider::valueChanged, this, [this](int) {
        m_thresholdText->setText(PercentText(Threshold()));
        m_seekBar->SetRule(Rule());
        emit thresholdChanged(Threshold());
    });
    connect(m_faces, &QCheckBox::toggled, this, [this](bool) {
        m_seekBar->SetRule(Rule());
        // The percent is unchanged here; the signal tells the window that Rule() has changed, so
        // events must be found again.
        emit thresholdChanged(Threshold());
    });
    m_thresholdText->setText(PercentText(Threshold()));
    m_seekBar->SetRule(Rule());
    UpdateTimeText();

    // Made last: its callback queues ShowLatest, which uses the widgets created above.
    m_thread = std::make_unique<PlaybackThread>(
        [this](PlaybackFrame frame) { OnFrame(std::move(frame)); });
}

RecordingPlayer::~RecordingPlayer() {
    // The thread goes first: it calls back into this object.
    m_thread.reset();
}

void RecordingPlayer::Load(const std::string& path, std::shared_ptr<const ActivityTrack> track,
                           double durationSeconds, std::optional<double> wallStart, double at,
                           bool play) {
    m_path = path;
    m_wallStart = wallStart;
    m_playing = false;
    // Set before SetTrack, which writes the time text from m_shownTime and m_wallStart.
    m_shownTime = PlausibleSeconds(at);
    m_play->setText(QStringLiteral("播放"));
    SetTrack(std::move(track), durationSeconds);
    m_picture->SetMessage(QStringLiteral("正在打开……"));
    m_thread->SetSpeed(m_speed->currentData().toInt());
    m_thread->Open(path);
    // Position() reports the asked moment from now on, even though no picture has come yet. A
    // start at 0 needs no seek command, since the file is opened at its beginning.
    m_pendingSeek = m_shownTime;
    if (at > 0) {
        m_thread->SeekTo(PlausibleSeconds(at));
    }
    if (play) {
        m_playAsked = true;
        m_thread->SetPlaying(true);
    }
}

void RecordingPlayer::SetTrack(std::shared_ptr<const ActivityTrack> track, double durationSeconds) {
    m_track = std::move(track);
    m_duration = PlausibleSeconds(durationSeconds);
    m_seekBar->SetTrack(m_track, m_duration);
    UpdateTimeText();
}

void RecordingPlayer::Unload() {
    // An empty path makes ShowLatest drop a frame that was already queued for the file being
    // closed, and makes SeekTo, SetPlaying and Step do nothing.
    m_path.clear();
    m_wallStart.reset();
    m_playAsked = false;
    m_pendingSeek.reset();
    m_playing = false;
    m_thread->Open(std::string());
    m_picture->SetMessage(QStringLiteral("双击列表中的录像进行播放"));
    SetTrack(nullptr, 0);
}

void RecordingPlayer::SeekTo(double seconds) {
    if (!m_path.empty()) {
        m_pendingSeek = PlausibleSeconds(seconds);
        m_thread->SeekTo(seconds);
    }
}

void RecordingPlayer::SetPlaying(bool playing) {
    if (!m_path.empty()) {
        m_playAsked = playing;
        m_thread->SetPlaying(playing);
    }
}

void RecordingPlayer::Step(int direction) {
    if (!m_path.empty()) {
        m_thread->Step(direction);
    }
}

EventRule RecordingPlayer::Rule() const {
    return EventRule{Threshold(), m_faces->isChecked()};
}

void RecordingPlayer::SetFacesAreEvents(bool faces) {
    m_faces->setChecked(faces);
}

double RecordingPlayer::Threshold() const {
    return m_threshold->value() / 10.0;
}

void RecordingPlayer::SetThreshold(double percent) {
    // Rounds to the slider's tenths: 0.54 becomes 5, read back as 0.5. The slider keeps values
    // within its range, so 0 ends up as 0.1 and 25 as 10.0.
    m_threshold->setValue(static_cast<int>(std::lround(percent * 10)));
}

const QImage& RecordingPlayer::ShownImage() const {
    return m_picture->Image();
}

const QString& RecordingPlayer::ShownMessage() const {
    return m_picture->Message();
}

// Runs on the playback thread and keeps just one waiting frame. A newer frame replaces it, but a
// frame without a picture takes over the waiting picture, so a pause reported right after a
// picture does not lose it. A failed frame does not, since its message takes the picture's place.
void RecordingPlayer::OnFrame(PlaybackFrame frame) {
    std::lock_guard lock(m_latestMutex);
    if (m_latest && frame.image.isNull() && !frame.failed) {
        // A change of state only: the picture still waiting stays.
        frame.image = std::move(m_latest->image);
    }
    m_latest = std::move(frame);
    if (!m_updateQueued) {
        m_updateQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { ShowLatest(); }, Qt::QueuedConnection);
    }
}

void RecordingPlayer::ShowLatest() {
    std::optional<PlaybackFrame> frame;
    {
        std::lock_guard lock(m_latestMutex);
        frame = std::move(m_latest);
        // A moved-from optional still holds a value; without the reset OnFrame would take it for a
        // waiting frame. The flag is cleared under the same lock, so a frame arriving from here on
        // queues its own update.
        m_latest.reset();
        m_updateQueued = false;
    }
    if (!frame || m_path.empty()) {
        return;
    }
    // A play command not yet answered counts as playing: frames can merge in OnFrame, so a short
    // stretch may reach its end without any frame here having said it was playing.
    const bool wasPlaying = m_playing || m_playAsked;
    if (frame->failed) {
        m_picture->SetMessage(frame->problem.isEmpty() ? QStringLiteral("无法读取录像文件")
                                                       : frame->problem);
        m_playing = false;
        m_playAsked = false;
        m_pendingSeek.reset();
    } else {
        if (!frame->image.isNull()) {
            m_picture->SetImage(frame->image);
            // The picture asked for has arrived, so Position() goes back to the time shown. A
            // change of state alone leaves the pending moment standing.
            m_pendingSeek.reset();
        }
        m_shownTime = PlausibleSeconds(frame->time);
        m_playing = frame->playing;
        if (frame->playing || frame->atEnd) {
            m_playAsked = false;
        }
        // The length only grows here, as it does for a file still being written; a shorter report
        // never shrinks the seek bar.
        if (PlausibleSeconds(frame->duration) > m_duration) {
            m_duration = PlausibleSeconds(frame->duration);
            m_seekBar->SetTrack(m_track, m_duration);
        }
    }
    m_play->setText(m_playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_seekBar->SetPosition(m_shownTime);
    UpdateTimeText();
    if (!frame->image.isNull()) {
        emit frameShown(m_shownTime);
    }
    if (frame->atEnd && wasPlaying && !m_playing && !frame->failed) {
        // Emitted last, because a slot may load the next recording and so change the state used
        // above.
        emit playedToEnd();
    }
}

void RecordingPlayer::UpdateTimeText() {
    const QString inFile = Clock(m_shownTime) + QStringLiteral(" / ") + Clock(m_duration);
    if (m_wallStart) {
        // With a start at 10:00:00 and 75 seconds shown, this reads 10:01:15, followed by the
        // place in the file, 00:01:15.
        m_time->setText(TimeOfDay(*m_wallStart + m_shownTime) + QStringLiteral("  （文件内 ") +
                        inFile + QStringLiteral("）"));
    } else {
        m_time->setText(inFile);
    }
}
