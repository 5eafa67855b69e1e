/*
 * Lets the user browse recordings by day, play them, jump between events, cut clips and delete
 * files. Reload asks the library for rows; ShowRecordings sorts them into days, and ShowDay builds
 * m_day, the table and the timeline for one day and sends its entries to the loader. Activity and
 * details then come back through OnTracks and OnDetails and are merged into m_day. Recordings are
 * known by their index in m_day, which ShowDay renews, so m_current, m_rowOf, m_events and the
 * clip marks must be renewed or dropped along with it. Worker threads never touch the window
 * directly; they queue calls to its thread.
 */
#include "ui/RecordingsDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "platform/DesktopOpen.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "recordings/RecordDb.h"
#include "recordings/RecordingLimits.h"
#include "shell/EventSettings.h"
#include "ui/ActivityStrip.h"
#include "ui/DayTimeline.h"
#include "ui/RecordingPlayer.h"
#include "ui/UiLog.h"

namespace {

// The order must match the header labels in the constructor and the texts array in ShowDay;
// kColumns is the count.
enum Column { kThumbnail, kCamera, kStart, kLength, kSize, kEvents, kActivity, kColumns };
constexpr int kIdRole = Qt::UserRole;
// Same number as kIdRole, but there is no clash: this one is used on the day list's items, the
// other on the table's.
constexpr int kDayRole = Qt::UserRole;
const QSize kThumbnailShown(80, 60);
const char* const kTitle = "录像回放";
// A clip of "this event" begins this long before it and ends this long after it.
constexpr double kEventMargin = 2.0;
// Shift+arrow moves this far.
constexpr double kLongStep = 10.0;
// Lengths of recordings still being written grow this often; their activity is read again
// every few of those.
constexpr int kLiveRefreshMs = 1000;
constexpr int kLiveDetailsEvery = 10;
// A listing the recordings library could not take (its queue full) is asked for again after this.
constexpr int kRetryMs = 500;

QString TimeOfDay(double wall) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(wall) * 1000))
        .toString(QStringLiteral("HH:mm:ss"));
}

// A camera's name as part of a file name: no folders, nothing hidden, nothing a shell or a
// file manager would trip over.
std::string FileNamePart(const std::string& name) {
    QString part = QString::fromStdString(name).trimmed();
    QString out;
    for (const QChar c : part) {
        const bool bad = c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') ||
                         c == QLatin1Char(':') || c == QLatin1Char('*') || c == QLatin1Char('?') ||
                         c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
                         c == QLatin1Char('|');
        out.append(bad ? QLatin1Char('_') : c);
    }
    // A loop, since a name may begin with several dots and a single one left over would still hide
    // the file.
    while (out.startsWith(QLatin1Char('.'))) {
        out.remove(0, 1);
    }
    // Trimmed again because the cut can leave a space at the end. 48 UTF-16 units take at most 144
    // bytes in UTF-8, which leaves room for the time and the extension in a file name.
    out = out.left(48).trimmed();
    // A name made only of dots or spaces has nothing left by now.
    return out.isEmpty() ? std::string("camera") : out.toStdString();
}

// Rounds to the nearest second, so 3725.6 reads 01:02:06. Zero means the length is not known yet
// and shows as an ellipsis rather than 00:00:00.
QString LengthText(double seconds) {
    seconds = PlausibleSeconds(seconds);
    if (seconds <= 0) {
        return QStringLiteral("…");
    }
    const auto s = static_cast<qlonglong>(std::llround(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Kilobytes are rounded up, so a file of one byte reads 1 KB and only an empty one 0 KB. From one
// megabyte on, one decimal is shown: 1572864 bytes read 1.5 MB. A negative size stands for a
// missing file.
QString SizeText(int64_t bytes) {
    if (bytes < 0) {
        return QStringLiteral("文件不存在");
    }
    if (bytes < 1024 * 1024) {
        return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    }
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// An icon is drawn at the table's icon size; a pixmap would be drawn at its own, twice as large.
QIcon ThumbnailIcon(const QImage& thumbnail) {
    return QIcon(QPixmap::fromImage(thumbnail));
}

QString FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Paints each recording's activity strip in its cell.
class ActivityDelegate : public QStyledItemDelegate {
  public:
    // Takes functions rather than data, because details come and go and the rule changes while the
    // delegate lives; each paint asks for the current ones.
    ActivityDelegate(std::function<const RecordingDetails*(int64_t)> details,
                     std::function<EventRule()> rule, QObject* parent)
        : QStyledItemDelegate(parent), m_details(std::move(details)), m_rule(std::move(rule)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, QModelIndex());
        const RecordingDetails* details = m_details(index.data(kIdRole).toLongLong());
        const QRect area = option.rect.adjusted(4, 6, -4, -6);
        // A plain grey block stands in until the activity has been read.
        if (details == nullptr || !details->track) {
            painter->fillRect(area, QColor(236, 239, 243));
            return;
        }
        PaintActivityStrip(*painter, area, *details->track, details->duration, m_rule());
    }

  private:
    std::function<const RecordingDetails*(int64_t)> m_details;
    std::function<EventRule()> m_rule;
};

}  // namespace

// Builds the widgets, connects them, and only then starts the loader and asks for the first
// listing. Several steps depend on this order, as noted where they stand.
CRecordingsDlg::CRecordingsDlg(RecordStore& store, std::string dbPath, QWidget* parent)
    : QDialog(parent, Qt::Window),
      m_store(store),
      m_dbPath(std::move(dbPath)),
      m_library(m_store, m_dbPath) {
    setWindowTitle(QString::fromUtf8(kTitle));
    setSizeGripEnabled(true);

    m_days = new QListWidget(this);
    m_days->setMinimumWidth(110);
    auto* dayLabel = new QLabel(QStringLiteral("日期"), this);
    auto* dayPane = new QWidget(this);
    auto* dayLayout = new QVBoxLayout(dayPane);
    dayLayout->setContentsMargins(0, 0, 0, 0);
    dayLayout->addWidget(dayLabel);
    dayLayout->addWidget(m_days);

    // The day's timeline with the event and clip commands under it.
    m_timeline = new DayTimeline(this);
    m_allCamerasBox = new QCheckBox(QStringLiteral("所有摄像头"), this);
    m_allCamerasBox->setToolTip(QStringLiteral("上一事件/下一事件在所有摄像头之间跳转"));
    auto* markIn = new QPushButton(QStringLiteral("标记起点"), this);
    auto* markOut = new QPushButton(QStringLiteral("标记终点"), this);
    auto* markEvent = new QPushButton(QStringLiteral("本事件"), this);
    markEvent->setToolTip(QStringLiteral("以正在播放的事件作为片段"));
    m_exportButton = new QPushButton(QStringLiteral("导出片段"), this);
    m_exportButton->setToolTip(QStringLiteral("把标记的时间段存为一个 MP4 文件（不重新编码）"));
    m_notifyButton = new QToolButton(this);
    m_notifyButton->setText(QStringLiteral("桌面通知"));
    m_notifyButton->setToolTip(QStringLiteral("摄像头发现事件时在桌面上通知"));
    m_notifyButton->setPopupMode(QToolButton::InstantPopup);
    m_notifyButton->setMenu(new QMenu(m_notifyButton));
    m_marks = new QLabel(this);
    // The clip's text gives up its width first on a small or scaled screen.
    m_marks->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* timelineBar = new QHBoxLayout;
    timelineBar->addWidget(m_allCamerasBox);
    timelineBar->addWidget(markIn);
    timelineBar->addWidget(markOut);
    timelineBar->addWidget(markEvent);
    timelineBar->addWidget(m_exportButton);
    timelineBar->addWidget(m_marks, 1);
    timelineBar->addWidget(m_notifyButton);
    auto* timelinePane = new QWidget(this);
    auto* timelineLayout = new QVBoxLayout(timelinePane);
    timelineLayout->setContentsMargins(0, 0, 0, 0);
    timelineLayout->addWidget(m_timeline, 1);
    timelineLayout->addLayout(timelineBar);

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("缩略图"), QStringLiteral("摄像头"),
                                        QStringLiteral("开始"), QStringLiteral("时长"),
                                        QStringLiteral("大小"), QStringLiteral("事件"),
                                        QStringLiteral("活动")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setIconSize(kThumbnailShown);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kThumbnailShown.height() + 8);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kThumbnail, QHeaderView::Fixed);
    header->resizeSection(kThumbnail, kThumbnailShown.width() + 12);
    header->setSectionResizeMode(kActivity, QHeaderView::Stretch);
    // The rule is read from m_player, which is created further down. That works because the
    // function is called only when a cell is painted.
    m_table->setItemDelegateForColumn(
        kActivity, new ActivityDelegate([this](int64_t id) { return Details(id); },
                                        [this] { return m_player->Rule(); }, m_table));

    m_folderButton = new QPushButton(QStringLiteral("在文件夹中显示"), this);
    m_deleteButton = new QPushButton(QStringLiteral("删除"), this);
    m_summary = new QLabel(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_folderButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(m_summary);

    auto* listPane = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_table, 1);
    listLayout->addLayout(buttons);

    m_player = new RecordingPlayer(this);
    // Done before thresholdChanged is connected, so reading the saved setting neither writes it
    // back nor looks for events.
    m_player->SetThreshold(EventShareSetting());

    auto* right = new QSplitter(Qt::Vertical, this);
    m_right = right;
    // ShowDay relies on this order: it takes widget 0 as the timeline and expects exactly three
    // sizes.
    right->addWidget(timelinePane);
    right->addWidget(listPane);
    right->addWidget(m_player);
    right->setStretchFactor(0, 0);
    right->setStretchFactor(1, 1);
    right->setStretchFactor(2, 2);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(dayPane);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
    // Room for the timeline, the list and the player, within the screen at any scale.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Bounded in each direction by itself: with 1280x720 available the limit is 1178x662, so the
    // window becomes 1100x662.
    QSize size(1100, 860);
    if (screen != nullptr) {
        size = size.boundedTo(screen->availableGeometry().size() * 0.92);
    }
    resize(size);
    split->setSizes({size.width() / 7, size.width() - size.width() / 7});

    // Every start() begins the 100 ms anew, so a burst of details leads to one UpdateEvents after
    // the last of them.
    m_eventsTimer = new QTimer(this);
    m_eventsTimer->setSingleShot(true);
    m_eventsTimer->setInterval(100);
    connect(m_eventsTimer, &QTimer::timeout, this, [this] { UpdateEvents(); });
    m_liveTimer = new QTimer(this);
    m_liveTimer->setInterval(kLiveRefreshMs);
    connect(m_liveTimer, &QTimer::timeout, this, [this] { UpdateLiveRows(); });
    m_liveTimer->start();
    // Single shot: Reload starts it again itself if the library refuses once more.
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, [this] { Reload(); });

    connect(m_days, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // There is no current item when the list is empty.
        if (item != nullptr) {
            ShowDay(item->data(kDayRole).toString().toStdString());
        }
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { PlayRow(row); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_folderButton, &QPushButton::clicked, this,
            [this] { ShowRowInFolder(SelectedRow()); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { DeleteRow(SelectedRow()); });
    // Also comes when the faces box is toggled, with the percent unchanged. The table is repainted
    // because the activity strips are drawn by the same rule.
    connect(m_player, &RecordingPlayer::thresholdChanged, this, [this](double percent) {
        SetEventShareSetting(percent);
        UpdateEvents();
        m_table->viewport()->update();
        emit eventShareChanged(percent);
    });
    connect(m_player, &RecordingPlayer::eventJumpAsked, this,
            [this](int direction) { JumpToEvent(direction); });
    connect(m_player, &RecordingPlayer::playedToEnd, this, [this] { OnPlayedToEnd(); });
    connect(m_player, &RecordingPlayer::frameShown, this,
            [this](double) { m_timeline->SetPosition(CurrentCamera(), CurrentWall()); });
    // A click on the timeline keeps a paused player paused, but starts playing when nothing has
    // been opened yet.
    connect(m_timeline, &DayTimeline::placeClicked, this, [this](qulonglong camera, double wall) {
        PlayAt(static_cast<size_t>(camera), wall, m_player->IsPlaying() || !m_current);
    });
    connect(m_allCamerasBox, &QCheckBox::toggled, this, [this](bool on) { m_allCameras = on; });
    connect(markIn, &QPushButton::clicked, this, [this] { MarkIn(); });
    connect(markOut, &QPushButton::clicked, this, [this] { MarkOut(); });
    connect(markEvent, &QPushButton::clicked, this, [this] { MarkEvent(); });
    connect(m_exportButton, &QPushButton::clicked, this, [this] { AskExportClip(); });
    connect(m_notifyButton->menu(), &QMenu::aboutToShow, this, [this] { FillNotifyMenu(); });
    AddShortcuts();

    // Must exist before the first Reload, because ShowDay hands it the listed entries. Both
    // callbacks run on the loader's thread and so only queue a call to the window.
    m_loader = std::make_unique<RecordingDetailsLoader>(
        m_store, m_dbPath, RecordingDetailsLoader::CacheFolderFor(m_dbPath),
        [this](RecordingDetails details) {
            QMetaObject::invokeMethod(
                this, [this, details = std::move(details)] { OnDetails(details); },
                Qt::QueuedConnection);
        },
        [this](std::map<int64_t, std::shared_ptr<const ActivityTrack>> tracks) {
            QMetaObject::invokeMethod(
                this, [this, tracks = std::move(tracks)] { OnTracks(tracks); },
                Qt::QueuedConnection);
        });
    Reload();
    // The timeline as tall as the day's cameras need; the list and the player share the rest.
    const int timelineHeight =
        std::max(timelinePane->minimumSizeHint().height(),
                 std::min(size.height() / 3, timelinePane->sizeHint().height()));
    // For example, at a height of 860 with a timeline of 200, the remaining 660 are split into 264
    // for the list and 396 for the player.
    const int rest = size.height() - timelineHeight;
    right->setSizes({timelineHeight, rest * 2 / 5, rest - rest * 2 / 5});
}

CRecordingsDlg::~CRecordingsDlg() {
    // A clip being written and the loader call back into this window: they stop first.
    if (m_export.joinable()) {
        // The export polls the stop request and, once it is seen, the thread ends without queuing
        // its result. The thread stays joinable until someone joins it, even when its work is
        // done.
        m_export.request_stop();
        m_export.join();
    }
    m_loader.reset();
}

void CRecordingsDlg::AddShortcuts() {
    const auto key = [this](QKeySequence sequence, std::function<void()> action) {
        auto* shortcut = new QShortcut(sequence, this);
        // The keys work whichever widget of the window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    key(QKeySequence(Qt::Key_Space), [this] {
        if (m_current) {
            // A play command still on its way counts as playing, so a second quick press takes the
            // first one back instead of repeating it.
            m_player->SetPlaying(!(m_player->IsPlaying() || m_player->PlayAsked()));
        } else {
            PlayRow(SelectedRow());
        }
    });
    key(QKeySequence(Qt::Key_Left), [this] { m_player->Step(-1); });
    key(QKeySequence(Qt::Key_Right), [this] { m_player->Step(1); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { MoveBy(-kLongStep); });
    key(QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { MoveBy(kLongStep); });
    key(QKeySequence(Qt::Key_PageUp), [this] { JumpToEvent(-1); });
    key(QKeySequence(Qt::Key_PageDown), [this] { JumpToEvent(1); });
    key(QKeySequence(Qt::Key_Home), [this] {
        if (const auto camera = CurrentCamera()) {
            // The list cannot be empty here: the camera comes from the current recording, which is
            // one of its own.
            const auto& list = m_day.Cameras()[*camera].recordings;
            PlayRecording(list.front(), 0, m_player->IsPlaying());
        }
    });
    key(QKeySequence(Qt::Key_End), [this] {
        if (const auto camera = CurrentCamera()) {
            const auto& list = m_day.Cameras()[*camera].recordings;
            const DayRecording& last = m_day.Recordings()[list.back()];
            // The last second: a file still being written has no end yet.
            PlayRecording(list.back(), std::max(0.0, last.length - 1.0), false);
        }
    });
}

// Asks the library for all rows without waiting. Each question gets the next number, and
// m_answered keeps the highest one answered, so a late answer to an older question cannot replace
// a newer list. Returns false when the library did not take the question; the number is then given
// back and the retry timer asks again.
bool CRecordingsDlg::Reload() {
    const auto asked = std::chrono::steady_clock::now();
    const uint64_t number = ++m_asked;
    const bool taken = m_library.AskRecordings(
        this, [this, asked, number](std::optional<std::vector<RecordRow>> rows) {
            // Answers come in the order asked; an older one than the last shown changes nothing.
            if (number <= m_answered) {
                return;
            }
            m_answered = number;
            // An answer without rows is shown as an empty list.
            ShowRecordings(rows ? std::move(*rows) : std::vector<RecordRow>{}, asked);
        });
    if (!taken) {
        // The library is busy: the list stays as it is until it takes the question.
        --m_asked;
        m_retryTimer->start();
    }
    return taken;
}

// Rebuilds the day list and keeps the chosen day if it still has recordings; otherwise the first
// day is shown. Then carries out a waiting ShowMoment, which needs the new catalog.
void CRecordingsDlg::ShowRecordings(std::vector<RecordRow> rows,
                                    std::chrono::steady_clock::time_point asked) {
    m_catalog = BuildCatalog(rows);
    const QString chosen =
        m_days->currentItem() ? m_days->currentItem()->data(kDayRole).toString() : QString();
    {
        // Without this, clearing and refilling the list would run ShowDay on a list only partly
        // built.
        const QSignalBlocker quiet(m_days);
        m_days->clear();
        for (const std::string& day : m_catalog.days) {
            const QString text =
                day.empty() ? QStringLiteral("日期不明") : QString::fromStdString(day);
            auto* item = new QListWidgetItem(
                QStringLiteral("%1  (%2)").arg(text).arg(m_catalog.byDay[day].size()), m_days);
            item->setData(kDayRole, QString::fromStdString(day));
        }
    }
    int row = 0;
    for (int i = 0; i < m_days->count(); ++i) {
        if (m_days->item(i)->data(kDayRole).toString() == chosen) {
            row = i;
        }
    }
    if (m_days->count() > 0) {
        m_days->setCurrentRow(row);  // lists the day
        if (m_days->currentItem() != nullptr &&
            m_days->currentItem()->data(kDayRole).toString() == chosen) {
            ShowDay(chosen.toStdString());  // the same day again: its rows may have changed
        }
    } else {
        // No day is left: showing a day without entries empties the table and the timeline and
        // unloads the player.
        ShowDay(std::string());
    }
    // Measured from the question to the finished list, so it includes waiting for the library.
    m_listTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - asked);
    qCInfo(lcUi) << "recordings window: listed" << m_catalog.count << "recordings in"
                 << m_listTime.count() / 1000.0 << "ms";
    ShowAskedMoment();
    if (Listed()) {
        emit listed();
    }
}

// Makes one day the shown one, or refreshes it when it is already shown. Everything held by index
// into m_day is set up again here, and details already loaded are put back so a refresh does not
// blank the rows.
void CRecordingsDlg::ShowDay(const std::string& day) {
    const auto it = m_catalog.byDay.find(day);
    m_shown = it == m_catalog.byDay.end() ? std::vector<RecordingEntry>{} : it->second;
    // Only the day shown keeps its details, so browsing many days holds no more memory.
    std::set<int64_t> shownIds;
    for (const RecordingEntry& entry : m_shown) {
        shownIds.insert(entry.id);
    }
    std::erase_if(m_details, [&](const auto& item) { return shownIds.count(item.first) == 0; });
    // What was played, if it is still listed, stays where it was.
    std::optional<int64_t> playing;
    if (m_current) {
        // m_current is an index into the m_day about to be replaced, so the recording is carried
        // over by its id and looked up again afterwards.
        playing = m_day.Recordings()[*m_current].entry.id;
    }
    m_day = MakeRecordingDay(day, m_shown);
    m_current.reset();
    if (playing) {
        m_current = m_day.IndexOf(*playing);
    }
    // What was playing is not part of this day, so the player lets go of it; otherwise it would
    // play something no index refers to.
    if (!m_current && !m_player->Path().empty()) {
        m_player->Unload();
    }
    // Table rows follow m_shown, while m_day numbers the recordings in its own order. m_rowOf
    // leads from the second to the first.
    m_rowOf.assign(m_day.Recordings().size(), 0);
    for (size_t i = 0; i < m_day.Recordings().size(); ++i) {
        const DayRecording& r = m_day.Recordings()[i];
        m_rowOf[i] = static_cast<size_t>(
            std::find_if(m_shown.begin(), m_shown.end(),
                         [&](const RecordingEntry& e) { return e.id == r.entry.id; }) -
            m_shown.begin());
        m_day.SetLive(i, m_store.IsRecording(r.entry.path));
        if (const RecordingDetails* details = Details(r.entry.id)) {
            m_day.SetTrack(i, details->track);
            m_day.SetLength(i, details->duration);
        }
    }
    // The clip's camera is an index into the previous day's cameras, so the marks cannot be kept.
    m_in.reset();
    m_out.reset();
    m_clipCamera.reset();
    m_timeline->SetDay(&m_day);
    m_timeline->SetPosition(CurrentCamera(), CurrentWall());
    // Room for every camera's strip: taken from the list and the player.
    const QList<int> sizes = m_right->sizes();
    const int wanted = m_right->widget(0)->minimumSizeHint().height();
    // Moves the dividers only if the timeline is too low and the other two panes together have
    // more than twice the height it wants. Sizes 100, 300, 460 with 160 wanted become 160, 280,
    // 420.
    if (sizes.size() == 3 && sizes[0] < wanted && sizes[1] + sizes[2] > 2 * wanted) {
        const int rest = std::max(0, sizes[0] + sizes[1] + sizes[2] - wanted);
        m_right->setSizes({wanted, rest * 2 / 5, rest - rest * 2 / 5});
    }

    // Repainting is held back until every cell is filled.
    m_table->setUpdatesEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(m_shown.size()));
    for (size_t i = 0; i < m_day.Recordings().size(); ++i) {
        const DayRecording& r = m_day.Recordings()[i];
        const int row = static_cast<int>(m_rowOf[i]);
        const RecordingDetails* details = Details(r.entry.id);
        // With neither a source nor a start text, the start in m_day says nothing, so a question
        // mark is shown instead of a time.
        const bool knownStart = r.entry.source.has_value() || !r.entry.start.empty();
        // The empty texts are filled in elsewhere: the thumbnail by ShowThumbnail, the event count
        // by UpdateEvents, the activity by the delegate.
        const QString texts[kColumns] = {QString(),
                                         QString::fromStdString(r.camera),
                                         knownStart ? TimeOfDay(r.start) : QStringLiteral("?"),
                                         LengthText(r.length),
                                         details ? SizeText(details->bytes) : QString(),
                                         QString(),
                                         QString()};
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setData(kIdRole, static_cast<qlonglong>(r.entry.id));
            item->setToolTip(QString::fromStdString(r.entry.path));
            m_table->setItem(row, column, item);
        }
        if (details) {
            ShowThumbnail(row, *details);
        }
    }
    m_table->setUpdatesEnabled(true);
    m_summary->setText(QStringLiteral("共 %1 个录像").arg(m_shown.size()));
    if (!m_shown.empty()) {
        m_table->selectRow(0);
    }
    // Comes after the table is filled, since it writes the counts into cells that must exist.
    UpdateEvents();
    UpdateMarks();
    UpdateButtons();
    // Replaces what the loader still had waiting for the day shown before.
    m_loader->Request(m_shown);
}

// Takes in one recording's details on the window's thread and spreads them to m_day, its table
// row, the timeline and, if it is the one being played, the player.
void CRecordingsDlg::OnDetails(RecordingDetails details) {
    const int64_t id = details.id;
    const std::optional<size_t> index = m_day.IndexOf(id);
    if (!index) {
        return;  // asked for by a day no longer shown
    }
    m_details[id] = std::move(details);
    const RecordingDetails& d = m_details[id];
    m_day.SetTrack(*index, d.track);
    m_day.SetLength(*index, d.duration);
    const int row = RowOf(*index);
    ShowThumbnail(row, d);
    m_table->item(row, kLength)->setText(LengthText(m_day.Recordings()[*index].length));
    m_table->item(row, kSize)->setText(SizeText(d.bytes));
    m_table->viewport()->update(m_table->visualItemRect(m_table->item(row, kActivity)));
    // Gives the seek bar the new activity and length without opening the file again, so playing
    // goes on undisturbed.
    if (m_current == index) {
        m_player->SetTrack(d.track, d.duration);
    }
    m_timeline->Refresh();
    // Many come in at once: the events are found again once they have.
    m_eventsTimer->start();
    emit detailsArrived(id);
}

// Takes in the activity of the listed recordings before any file has been opened, so strips on the
// timeline and event counts appear early. Ids that are not part of the day now shown are skipped.
void CRecordingsDlg::OnTracks(
    const std::map<int64_t, std::shared_ptr<const ActivityTrack>>& tracks) {
    for (const auto& [id, track] : tracks) {
        const std::optional<size_t> index = m_day.IndexOf(id);
        // A recording's own details, once in, know its file's length: they stay.
        if (index && Details(id) == nullptr) {
            m_day.SetTrack(*index, track);
            if (QTableWidgetItem* item = m_table->item(RowOf(*index), kLength)) {
                item->setText(LengthText(m_day.Recordings()[*index].length));
            }
        }
    }
    m_timeline->Refresh();
    UpdateEvents();
}

// Finds the day's events again by the player's current rule and passes them to the timeline and
// the table. Must run after every change of rule, tracks or day, because JumpToEvent and MarkEvent
// read m_events.
void CRecordingsDlg::UpdateEvents() {
    m_events = m_day.Events(m_player->Rule());
    m_timeline->SetEvents(m_events, m_player->Rule());
    std::vector<int> counts(m_day.Recordings().size(), 0);
    for (const DayEvent& event : m_events) {
        ++counts[event.recording];
    }
    for (size_t i = 0; i < counts.size(); ++i) {
        QTableWidgetItem* item = m_table->item(RowOf(i), kEvents);
        if (item != nullptr) {
            // An empty cell means the activity is not known yet; 0 means it is known and holds no
            // event.
            item->setText(m_day.Recordings()[i].track ? QString::number(counts[i]) : QString());
        }
    }
}

// Runs once a second and touches only recordings marked live in m_day. Their length grows by the
// clock, while activity and size are asked of the loader every tenth tick.
void CRecordingsDlg::UpdateLiveRows() {
    // The value is a divisor below.
    static_assert(kLiveDetailsEvery > 0);
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    std::vector<RecordingEntry> again;
    bool ended = false;
    for (size_t i = 0; i < m_day.Recordings().size(); ++i) {
        const DayRecording& r = m_day.Recordings()[i];
        if (!r.live) {
            continue;
        }
        if (!m_store.IsRecording(r.entry.path)) {
            // It has just been closed: its length and last seconds are read once more.
            m_day.SetLive(i, false);
            // Asked for regardless of the tick, since a closed recording is not looked at here
            // again.
            again.push_back(r.entry);
            ended = true;
            continue;
        }
        // Only a recording with a source has its length taken from the clock: started at 1000.0
        // and with the time now 1065.4, it is 65.4 seconds long and reads 00:01:05.
        if (r.entry.source) {
            m_day.SetLength(i, now - r.start);
        }
        m_table->item(RowOf(i), kLength)->setText(LengthText(m_day.Recordings()[i].length));
        if (m_liveTicks % kLiveDetailsEvery == 0) {
            again.push_back(r.entry);
        }
    }
    // Counted after the loop, so all live rows of one tick are treated alike. The count starts the
    // request on the first tick when it begins at a multiple of ten.
    ++m_liveTicks;
    if (!again.empty()) {
        m_loader->Request(again);
    }
    if (ended || !again.empty()) {
        m_timeline->Refresh();
    }
}

void CRecordingsDlg::ShowThumbnail(int row, const RecordingDetails& details) {
    QTableWidgetItem* item = m_table->item(row, kThumbnail);
    // The table has no item for row -1, which is what RowOf gives for an unknown index.
    if (item == nullptr) {
        return;
    }
    if (!details.thumbnail.isNull()) {
        item->setData(Qt::DecorationRole, ThumbnailIcon(details.thumbnail));
    } else if (!details.problem.isEmpty()) {
        // In place of the picture, what keeps it from being shown.
        item->setText(QStringLiteral("画面过大"));
        item->setToolTip(details.problem);
    }
}

// Null for a row outside the list, including the -1 of SelectedRow. The pointer leads into m_shown
// and is good only until ShowDay replaces that list.
const RecordingEntry* CRecordingsDlg::EntryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_shown.size())) {
        return nullptr;
    }
    return &m_shown[static_cast<size_t>(row)];
}

// Null until the loader has delivered this recording's details, which callers must expect. ShowDay
// and DeleteDone drop entries, so the pointer is not to be kept.
const RecordingDetails* CRecordingsDlg::Details(int64_t id) const {
    const auto it = m_details.find(id);
    return it == m_details.end() ? nullptr : &it->second;
}

int CRecordingsDlg::SelectedRow() const {
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

int CRecordingsDlg::RowOf(size_t index) const {
    return index < m_rowOf.size() ? static_cast<int>(m_rowOf[index]) : -1;
}

void CRecordingsDlg::UpdateButtons() {
    const bool chosen = SelectedRow() >= 0;
    m_folderButton->setEnabled(chosen);
    m_deleteButton->setEnabled(chosen);
    // Exporting needs a valid span and no export under way; m_export stays joinable until its
    // result has been handled.
    m_exportButton->setEnabled(ClipSpan().has_value() && !m_export.joinable());
}

// The result is an index into the cameras of the day shown and means nothing for another day.
std::optional<size_t> CRecordingsDlg::CurrentCamera() const {
    if (!m_current) {
        return std::nullopt;
    }
    return m_day.CameraOf(*m_current);
}

std::optional<double> CRecordingsDlg::CurrentWall() const {
    if (!m_current) {
        return std::nullopt;
    }
    // Uses Position(), the moment last asked for, rather than the time shown. Two quick steps of
    // 10 seconds from second 5 thus lead to 15 and then 25, even if no picture came in between.
    return m_day.Recordings()[*m_current].start + m_player->Position();
}

void CRecordingsDlg::PlayRow(int row) {
    const RecordingEntry* entry = EntryAt(row);
    if (entry == nullptr) {
        return;
    }
    if (const auto index = m_day.IndexOf(entry->id)) {
        PlayRecording(*index, 0, true);
    }
}

// Every way of choosing something to play ends here: rows, timeline clicks, events, keys and
// running on into the next file. It keeps m_current, the selected row and the timeline in step
// with the player.
void CRecordingsDlg::PlayRecording(size_t index, double offset, bool play) {
    if (index >= m_day.Recordings().size()) {
        return;
    }
    const DayRecording& r = m_day.Recordings()[index];
    const RecordingDetails* details = Details(r.entry.id);
    // The recording's own details come first; until they are in, the activity delivered by
    // OnTracks is used.
    const std::shared_ptr<const ActivityTrack> track = details ? details->track : r.track;
    // The same file is only moved within, not opened again, so the picture does not give way to
    // the opening message.
    if (m_current == index && m_player->Path() == r.entry.path) {
        m_player->SeekTo(offset);
        // Sent only when it changes something, counting a play command that has not been answered
        // yet.
        if (play != (m_player->IsPlaying() || m_player->PlayAsked())) {
            m_player->SetPlaying(play);
        }
    } else {
        m_player->Load(r.entry.path, track, details ? details->duration : r.length, r.start, offset,
                       play);
    }
    m_current = index;
    const int row = RowOf(index);
    if (row >= 0 && row != SelectedRow()) {
        // The selection signal is held back; UpdateButtons is called below instead.
        const QSignalBlocker quiet(m_table);
        m_table->selectRow(row);
    }
    m_timeline->SetPosition(CurrentCamera(), CurrentWall());
    UpdateButtons();
}

void CRecordingsDlg::PlayAt(size_t camera, double wall, bool play) {
    // Nothing happens when the day has no place to play for this camera and time.
    const std::optional<DayPlace> place = m_day.PlaceAt(camera, wall);
    if (place) {
        PlayRecording(place->recording, place->offset, play);
    }
}

// Asks for a fresh list first, because the recording may be newer than the one shown. The moment
// is kept with the number of that question; false means the question was not taken and nothing is
// remembered.
bool CRecordingsDlg::ShowMoment(int64_t videoId, double second) {
    if (!Reload()) {
        return false;
    }
    m_moment = Moment{videoId, second, m_asked};
    return true;
}

void CRecordingsDlg::ShowAskedMoment() {
    // Waits for the answer to its own question or a later one: with number 7 remembered, answer 6
    // passes by and 7 is used.
    if (!m_moment || m_answered < m_moment->after) {
        return;
    }
    const int64_t videoId = m_moment->videoId;
    const double second = m_moment->second;
    // Forgotten before the search, so it is tried once, whether or not the recording is found.
    m_moment.reset();
    for (int i = 0; i < m_days->count(); ++i) {
        const std::string day = m_days->item(i)->data(kDayRole).toString().toStdString();
        const auto it = m_catalog.byDay.find(day);
        if (it == m_catalog.byDay.end() ||
            std::none_of(it->second.begin(), it->second.end(),
                         [&](const RecordingEntry& e) { return e.id == videoId; })) {
            continue;
        }
        if (m_days->currentRow() != i) {
            // Changing the row runs ShowDay through the list's signal, so the lookup below already
            // sees the new m_day.
            m_days->setCurrentRow(i);
        }
        if (const auto index = m_day.IndexOf(videoId)) {
            PlayRecording(*index, second, false);
            return;
        }
    }
    qCWarning(lcUi) << "the recording of the event is no longer listed:" << videoId;
}

// Goes to the next or previous event on the current camera, or on all of them when the box is
// ticked or nothing is being played. Returns false when there is none in that direction.
bool CRecordingsDlg::JumpToEvent(int direction) {
    if (m_events.empty()) {
        UpdateEvents();
    }
    std::optional<size_t> camera = m_allCameras ? std::nullopt : CurrentCamera();
    const std::optional<double> wall = CurrentWall();
    std::optional<DayEvent> event;
    if (direction > 0) {
        event = NextEventAfter(m_events, camera, wall.value_or(-1e18));
    } else {
        event = PreviousEventBefore(m_events, camera, wall.value_or(1e18));
    }
    if (!event) {
        return false;
    }
    PlayRecording(event->recording, event->second, m_player->IsPlaying() || m_player->PlayAsked());
    return true;
}

void CRecordingsDlg::SetAllCameras(bool all) {
    m_allCamerasBox->setChecked(all);
    m_allCameras = all;
}

void CRecordingsDlg::MoveBy(double seconds) {
    const std::optional<double> wall = CurrentWall();
    const std::optional<size_t> camera = CurrentCamera();
    if (!wall || !camera) {
        return;
    }
    const double target = *wall + seconds;
    const DayRecording& now = m_day.Recordings()[*m_current];
    // A target inside the current file stays in it. A live file, or one of unknown length, has no
    // fixed end, so any later target counts as inside. In a file that starts at 1000 and lasts 60
    // seconds, moving 10 on from 1055 gives 1065, past its end, so PlayAt looks for the place on
    // the same camera.
    if (target >= now.start && (target < now.End() || now.live || now.length <= 0)) {
        PlayRecording(*m_current, target - now.start, m_player->IsPlaying());
        return;
    }
    PlayAt(*camera, target, m_player->IsPlaying());
}

void CRecordingsDlg::OnPlayedToEnd() {
    if (!m_current) {
        return;
    }
    // The camera's next file, where the recording went on.
    if (const std::optional<size_t> next = m_day.NextOf(*m_current)) {
        qCInfo(lcUi) << "recordings window: playing on into"
                     << m_day.Recordings()[*next].entry.path.c_str();
        // Starts playing at the next file's beginning. Without a next file the player simply stays
        // at the end.
        PlayRecording(*next, 0, true);
    }
}

void CRecordingsDlg::MarkIn() {
    if (const auto wall = CurrentWall()) {
        // A clip belongs to one camera: marking on another one drops the opposite mark, which was
        // set on the first.
        if (m_clipCamera != CurrentCamera()) {
            m_out.reset();
        }
        m_in = wall;
        m_clipCamera = CurrentCamera();
        UpdateMarks();
    }
}

void CRecordingsDlg::MarkOut() {
    if (const auto wall = CurrentWall()) {
        if (m_clipCamera != CurrentCamera()) {
            m_in.reset();
        }
        m_out = wall;
        m_clipCamera = CurrentCamera();
        UpdateMarks();
    }
}

// Sets both marks around an event on the current camera. Returns false, leaving the marks alone,
// when nothing is being played or no event has begun yet.
bool CRecordingsDlg::MarkEvent() {
    const std::optional<double> wall = CurrentWall();
    const std::optional<size_t> camera = CurrentCamera();
    if (!wall || !camera) {
        return false;
    }
    // The event under way, else the one that began last before.
    std::optional<DayEvent> chosen;
    for (const DayEvent& event : m_events) {
        // The last match wins, so this relies on m_events being in order of their start. The half
        // second of slack lets a position just before the start count: at 99.7 an event starting
        // at 100 is chosen.
        if (event.camera == *camera && event.start <= *wall + 0.5) {
            chosen = event;
        }
    }
    if (!chosen) {
        return false;
    }
    // An event from 100 to 105 gives a clip from 98 to 107.
    m_in = chosen->start - kEventMargin;
    m_out = chosen->end + kEventMargin;
    m_clipCamera = camera;
    UpdateMarks();
    return true;
}

// The one test of whether a clip can be exported: both marks, a camera, and an end later than the
// start. Equal marks give no span.
std::optional<std::pair<double, double>> CRecordingsDlg::ClipSpan() const {
    if (!m_in || !m_out || !m_clipCamera || *m_out <= *m_in) {
        return std::nullopt;
    }
    return std::make_pair(*m_in, *m_out);
}

void CRecordingsDlg::UpdateMarks() {
    m_timeline->SetMarks(m_in, m_out);
    QString text;
    if (m_in || m_out) {
        text = QStringLiteral("片段：%1 – %2")
                   .arg(m_in ? TimeOfDay(*m_in) : QStringLiteral("?"),
                        m_out ? TimeOfDay(*m_out) : QStringLiteral("?"));
        if (const auto span = ClipSpan()) {
            text += QStringLiteral("（%1 秒）").arg(std::lround(span->second - span->first));
        } else if (m_in && m_out) {
            text += QStringLiteral("（终点应在起点之后）");
        }
    }
    m_marks->setText(text);
    // The export button depends on the span, so it follows every change of the marks.
    UpdateButtons();
}

std::string CRecordingsDlg::ClipName(double from) const {
    // The index is checked against the day's cameras; without a usable one the name begins with a
    // neutral word.
    const std::string camera = m_clipCamera && *m_clipCamera < m_day.Cameras().size()
                                   ? FileNamePart(m_day.Cameras()[*m_clipCamera].name)
                                   : std::string("camera");
    const QString when =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(from) * 1000))
            .toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return camera + " " + when.toStdString() + ".mp4";
}

// Exports on the calling thread and asks nothing, unlike AskExportClip. A missing span is reported
// through the result's reason.
ClipResult CRecordingsDlg::ExportClipTo(const std::string& folder) {
    const auto span = ClipSpan();
    if (!span) {
        ClipResult none;
        none.why = "没有选定要导出的时间段";
        return none;
    }
    const std::vector<ClipPart> parts = m_day.ClipParts(*m_clipCamera, span->first, span->second);
    std::string target = folder;
    // An empty folder gets no slash, which would turn the relative name into one in the root
    // folder.
    if (!target.empty() && target.back() != '/') {
        target += '/';
    }
    return ::ExportClip(parts, target + ClipName(span->first));
}

void CRecordingsDlg::AskExportClip() {
    const auto span = ClipSpan();
    // One export at a time: assigning to m_export while it runs would stop that export and wait
    // for it.
    if (!span || m_export.joinable()) {
        return;
    }
    platform::FileChoice choice;
    choice.title = "导出片段到文件夹";
    const std::optional<std::string> folder = platform::ChooseFolder(this, choice);
    if (!folder) {
        return;
    }
    std::string target = *folder;
    if (target.back() != '/') {
        target += '/';
    }
    target += ClipName(span->first);
    // Collected on the window's thread and moved into the worker, so the worker never reads m_day,
    // which may change to another day meanwhile.
    std::vector<ClipPart> parts = m_day.ClipParts(*m_clipCamera, span->first, span->second);
    m_exportButton->setEnabled(false);
    m_marks->setText(QStringLiteral("正在导出片段……"));
    m_export = std::jthread([this, parts = std::move(parts), target](std::stop_token stop) {
        const ClipResult result =
            ::ExportClip(parts, target, [&stop] { return stop.stop_requested(); });
        // A stop is asked for when the window is being destroyed, so there is no one left to tell.
        if (stop.stop_requested()) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                // The worker ends right after queuing this call, so the wait is short. It must
                // come before UpdateMarks, which allows the next export only once the thread is no
                // longer joinable and also replaces the progress text.
                m_export.join();
                UpdateMarks();
                emit clipExported(result.ok, QString::fromStdString(result.path));
                if (result.ok) {
                    qCInfo(lcUi) << "the user exported a clip to" << result.path.c_str();
                    std::string text = "片段已导出：" + result.path;
                    if (result.partsLeftOut > 0) {
                        text += "\n画面大小不同的后续录像未包含在内。";
                    }
                    platform::ShowMessageBox(this, text, kTitle,
                                             platform::kMbOk | platform::kMbIconInformation);
                } else {
                    platform::ShowMessageBox(this, "无法导出片段：" + result.why, kTitle,
                                             platform::kMbOk | platform::kMbIconWarning);
                }
            },
            Qt::QueuedConnection);
    });
}

// Filled anew each time the menu opens, so it shows the cameras of the day on screen and the
// settings as they are now.
void CRecordingsDlg::FillNotifyMenu() {
    QMenu* menu = m_notifyButton->menu();
    menu->clear();
    bool any = false;
    for (const DayCamera& camera : m_day.Cameras()) {
        // The setting is kept by device number, so a camera without one gets no switch.
        if (camera.device < 0) {
            continue;
        }
        any = true;
        QAction* action = menu->addAction(QString::fromStdString(camera.name));
        action->setCheckable(true);
        // Set before toggled is connected, so filling the menu does not save the settings or
        // announce a change.
        action->setChecked(NotifyCameraSetting(camera.device));
        const int device = camera.device;
        connect(action, &QAction::toggled, this, [this, device](bool on) {
            SetNotifyCameraSetting(device, on);
            qCInfo(lcUi) << "desktop notifications for camera" << device << (on ? "on" : "off");
            emit notifyCameraChanged(device, on);
        });
    }
    if (!any) {
        // A disabled line, so the button does not open an empty menu.
        menu->addAction(QStringLiteral("这一天没有摄像头"))->setEnabled(false);
    }
}

void CRecordingsDlg::ShowRowInFolder(int row) {
    const RecordingEntry* entry = EntryAt(row);
    if (entry == nullptr) {
        return;
    }
    const size_t slash = entry->path.rfind('/');
    // The slash is kept, so a file directly in the root gives "/" and not an empty name. A path
    // without a slash means the current folder.
    const std::string folder = slash == std::string::npos ? "." : entry->path.substr(0, slash + 1);
    struct stat st {};
    // The desktop is asked to open the folder only when it exists and is a folder; each of the
    // three failures ends in the same message.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !platform::OpenWithDesktop(folder)) {
        platform::ShowMessageBox(this, "无法打开文件夹：" + folder, kTitle,
                                 platform::kMbOk | platform::kMbIconWarning);
    }
}

void CRecordingsDlg::DeleteRow(int row) {
    const RecordingEntry* chosen = EntryAt(row);
    if (chosen == nullptr) {
        return;
    }
    // A copy, because the list may be read again while the question is open, which would replace
    // m_shown and leave the pointer dangling.
    const RecordingEntry entry = *chosen;
    if (m_store.IsRecording(entry.path)) {
        platform::ShowMessageBox(this, "该录像正在录制中，不能删除。", kTitle,
                                 platform::kMbOk | platform::kMbIconWarning);
        return;
    }
    const std::string question = "确定要删除录像“" + FileName(entry.path).toStdString() +
                                 "”吗？\n文件和它的活动记录将一起删除，无法恢复。";
    if (platform::ShowMessageBox(this, question, kTitle,
                                 platform::kMbYesNo | platform::kMbIconQuestion) !=
        platform::kIdYes) {
        return;
    }
    // Asked again: recording may have started on it while the question was open.
    if (m_store.IsRecording(entry.path)) {
        platform::ShowMessageBox(this, "该录像正在录制中，不能删除。", kTitle,
                                 platform::kMbOk | platform::kMbIconWarning);
        return;
    }
    // The player lets go of the file before it is deleted, and m_current is cleared with it so no
    // key or button acts on a recording that is no longer loaded.
    if (m_player->Path() == entry.path) {
        m_player->Unload();
        m_current.reset();
    }
    if (m_deleting) {
        return;  // one at a time; the list is read again when it is done
    }
    // Unlinking a large file may take a while on a slow disk: the window goes on meanwhile.
    m_deleting = m_library.Forget(this, entry.id, entry.path, [this, entry](ForgetResult result) {
        DeleteDone(entry, result.failure, result.forgotten);
    });
    // The library did not take the request, so no answer will come. m_deleting is false again, and
    // a later attempt can go through.
    if (!m_deleting) {
        platform::ShowMessageBox(this, "无法删除文件：" + entry.path + "\n录像库正忙，请稍后再试。",
                                 kTitle, platform::kMbOk | platform::kMbIconWarning);
    }
}

// Ends a deletion on the window's side. A failure leaves the list and the cached thumbnail as they
// are; otherwise both caches are cleared and the list is read again, even when only the database
// row could not be removed.
void CRecordingsDlg::DeleteDone(const RecordingEntry& entry, const std::string& failure,
                                bool forgotten) {
    // Cleared first, so that every way out of here allows the next deletion.
    m_deleting = false;
    if (!failure.empty()) {
        qCWarning(lcUi) << "cannot delete recording" << entry.path.c_str() << ":"
                        << failure.c_str();
        platform::ShowMessageBox(this, "无法删除文件：" + entry.path + "\n" + failure, kTitle,
                                 platform::kMbOk | platform::kMbIconError);
        return;
    }
    m_loader->ForgetThumbnail(entry);
    m_details.erase(entry.id);
    qCInfo(lcUi) << "the user deleted recording" << entry.path.c_str();
    if (!forgotten) {
        platform::ShowMessageBox(this, "文件已删除，但无法从录像数据库中删除它的记录。", kTitle,
                                 platform::kMbOk | platform::kMbIconWarning);
    }
    Reload();
}
