#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "monitor/CellCanvas.h"

// The preview cell of one camera: shows the camera's name and that there is no picture yet until
// the first frame, then the last frame drawn into its back buffer, which survives repaints. It
// tells its camera whether it can be seen at all: not while its window is hidden or minimised,
// nor while it lies outside the part of the window on the screen.
class CPreviewCell : public QWidget, public CellCanvas {
    Q_OBJECT

  public:
    CPreviewCell(const QString& name, QWidget* parent);

    // From any thread.
    void Paint(int width, int height,
               const std::function<void(platform::DeviceContext&)>& draw) override;

    // From any thread: on the screen, or watched from afar.
    bool Shown() const override { return m_shown.load() || m_watched.load(); }

    // A copy of the back buffer; null before the first frame.
    QImage Picture() const;

    // A remote viewer watches the picture or no longer does: while watched, the camera draws
    // the cell even where nobody sees it on the screen.
    void SetWatched(bool watched) override;
    // The back buffer while it holds the camera's current picture: the cell is on the screen,
    // or was drawn since it has been watched. Nothing while it holds an older picture.
    std::optional<QImage> CurrentPicture() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    const QColor m_background;
    // The camera's name over the live picture.
    void DrawNamePlate(QPainter& painter);
    // Whether the cell can be seen now, as far as the window system tells.
    void UpdateShown();

    mutable std::mutex m_mutex;
    QImage m_buffer;  // guarded by m_mutex
    std::atomic<bool> m_repaintQueued{false};
    bool m_mapped = false;  // between show and hide events
    // The name plate as last laid out, and what it was laid out for.
    QImage m_plate;
    QString m_plateName;
    int m_plateRoom = 0;
    QFont m_plateFont;
    std::atomic<bool> m_shown{false};    // written on the user-interface thread
    std::atomic<bool> m_watched{false};  // written on the user-interface thread
    uint64_t m_paints = 0;               // guarded by m_mutex
    uint64_t m_paintsWhenWatched = 0;    // the user-interface thread's
};

// The preview cells of the running segment, one per session record; empty while idle.
extern std::vector<QPointer<CPreviewCell>> g_pCellWnds;
