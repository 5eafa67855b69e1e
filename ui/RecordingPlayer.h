#pragma once

#include <QImage>
#include <QWidget>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "recordings/ActivityTrack.h"
#include "ui/PlaybackThread.h"

class ActivitySeekBar;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

// Shows the picture being played, scaled into the widget with its proportions kept.
class PictureView : public QWidget {
  public:
    explicit PictureView(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    void SetMessage(const QString& message);
    const QImage& Image() const { return m_image; }
    const QString& Message() const { return m_message; }
    QSize sizeHint() const override { return {480, 360}; }

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    QImage m_image;
    QString m_message;
};

// Plays one recording at a time: picture, seek bar with the activity strip, play and pause,
// speeds, single frames, the event threshold, and the buttons that ask the window for the
// previous or next event. Decoding runs on the playback thread.
class RecordingPlayer : public QWidget {
    Q_OBJECT

  public:
    explicit RecordingPlayer(QWidget* parent = nullptr);
    ~RecordingPlayer() override;

    // Opens `path` at `at` seconds, playing or paused. `wallStart` is when its first second
    // began on the wall clock (seconds since the epoch), for the time of day shown; none when
    // unknown.
    void Load(const std::string& path, std::shared_ptr<const ActivityTrack> track,
              double durationSeconds, std::optional<double> wallStart = std::nullopt, double at = 0,
              bool play = false);
    // The activity of the recording loaded came in later.
    void SetTrack(std::shared_ptr<const ActivityTrack> track, double durationSeconds);
    // Stops and lets go of the file.
    void Unload();
    const std::string& Path() const { return m_path; }

    void SeekTo(double seconds);
    void SetPlaying(bool playing);
    void Step(int direction);
    // The percent of the picture changed at which a second counts as an event.
    double Threshold() const;
    void SetThreshold(double percent);
    EventRule Rule() const;
    // Whether a second with a face counts as an event by itself (人脸算作事件).
    void SetFacesAreEvents(bool faces);

    // What is on screen now.
    const QImage& ShownImage() const;
    // What the picture says instead, when it shows no picture.
    const QString& ShownMessage() const;
    double ShownTime() const { return m_shownTime; }
    // Where playing stands: the moment last asked for until its picture is shown.
    double Position() const { return m_pendingSeek.value_or(m_shownTime); }
    double Duration() const { return m_duration; }
    bool IsPlaying() const { return m_playing; }
    // Whether a play command is on its way to the playback thread and not yet answered.
    bool PlayAsked() const { return m_playAsked; }

  signals:
    void frameShown(double seconds);
    void thresholdChanged(double percent);
    // 上一事件 (-1) or 下一事件 (+1) was pressed.
    void eventJumpAsked(int direction);
    // Playing reached the end of what the file holds.
    void playedToEnd();

  private:
    void OnFrame(PlaybackFrame frame);
    void ShowLatest();
    void UpdateTimeText();

    PictureView* m_picture = nullptr;
    ActivitySeekBar* m_seekBar = nullptr;
    QPushButton* m_play = nullptr;
    QComboBox* m_speed = nullptr;
    QSlider* m_threshold = nullptr;
    QLabel* m_thresholdText = nullptr;
    QCheckBox* m_faces = nullptr;
    QLabel* m_time = nullptr;

    std::string m_path;
    std::shared_ptr<const ActivityTrack> m_track;
    std::optional<double> m_wallStart;
    double m_duration = 0;
    double m_shownTime = 0;
    bool m_playing = false;
    bool m_playAsked = false;
    std::optional<double> m_pendingSeek;

    // The newest picture from the playback thread; one update at a time is queued to the
    // window, so a slow screen never piles pictures up.
    std::mutex m_latestMutex;
    std::optional<PlaybackFrame> m_latest;  // guarded by m_latestMutex
    bool m_updateQueued = false;            // guarded by m_latestMutex

    std::unique_ptr<PlaybackThread> m_thread;  // last: stops before the rest goes
};
