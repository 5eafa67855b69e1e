#include "ui/RecordingsDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "monitor/RecordDb.h"
#include "monitor/RecordingLimits.h"
#include "platform/DesktopOpen.h"
#include "platform/MessageBox.h"
#include "ui/ActivityStrip.h"
#include "ui/RecordingPlayer.h"
#include "ui/UiLog.h"

namespace {

enum Column { kThumbnail, kCamera, kStart, kLength, kSize, kActivity, kColumns };
constexpr int kIdRole = Qt::UserRole;
constexpr int kDayRole = Qt::UserRole;
const QSize kThumbnailShown(80, 60);
const char* const kTitle = "录像回放";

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
    ActivityDelegate(std::function<const RecordingDetails*(int64_t)> details,
                     std::function<double()> threshold, QObject* parent)
        : QStyledItemDelegate(parent),
          m_details(std::move(details)),
          m_threshold(std::move(threshold)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, QModelIndex());
        const RecordingDetails* details = m_details(index.data(kIdRole).toLongLong());
        const QRect area = option.rect.adjusted(4, 6, -4, -6);
        if (details == nullptr || !details->track) {
            painter->fillRect(area, QColor(236, 239, 243));
            return;
        }
        PaintActivityStrip(*painter, area, *details->track, details->duration, m_threshold());
    }

  private:
    std::function<const RecordingDetails*(int64_t)> m_details;
    std::function<double()> m_threshold;
};

}  // namespace

CRecordingsDlg::CRecordingsDlg(RecordStore& store, std::string dbPath, QWidget* parent)
    : QDialog(parent, Qt::Window), m_store(store), m_dbPath(std::move(dbPath)) {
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

    m_table = new QTableWidget(0, kColumns, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("缩略图"), QStringLiteral("摄像头"),
                                        QStringLiteral("开始"), QStringLiteral("时长"),
                                        QStringLiteral("大小"), QStringLiteral("活动")});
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
    m_table->setItemDelegateForColumn(
        kActivity, new ActivityDelegate([this](int64_t id) { return Details(id); },
                                        [this] { return m_player->Threshold(); }, m_table));

    m_playButton = new QPushButton(QStringLiteral("播放"), this);
    m_folderButton = new QPushButton(QStringLiteral("在文件夹中显示"), this);
    m_deleteButton = new QPushButton(QStringLiteral("删除"), this);
    m_summary = new QLabel(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_playButton);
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

    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(listPane);
    right->addWidget(m_player);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(dayPane);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
    // Room for the player, within the screen at any scale.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    QSize size(1000, 760);
    if (screen != nullptr) {
        size = size.boundedTo(screen->availableGeometry().size() * 0.92);
    }
    resize(size);
    // The days narrow, the list and the player sharing the rest.
    split->setSizes({size.width() / 6, size.width() - size.width() / 6});
    right->setSizes({size.height() * 2 / 5, size.height() * 3 / 5});

    connect(m_days, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr) {
            ShowDay(item->data(kDayRole).toString().toStdString());
        }
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { PlayRow(row); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(m_playButton, &QPushButton::clicked, this, [this] { PlayRow(SelectedRow()); });
    connect(m_folderButton, &QPushButton::clicked, this,
            [this] { ShowRowInFolder(SelectedRow()); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { DeleteRow(SelectedRow()); });
    connect(m_player, &RecordingPlayer::thresholdChanged, m_table->viewport(),
            [this](double) { m_table->viewport()->update(); });

    m_loader = std::make_unique<RecordingDetailsLoader>(
        m_store, m_dbPath, RecordingDetailsLoader::CacheFolderFor(m_dbPath),
        [this](RecordingDetails details) {
            QMetaObject::invokeMethod(
                this, [this, details = std::move(details)] { OnDetails(details); },
                Qt::QueuedConnection);
        });
    Reload();
}

CRecordingsDlg::~CRecordingsDlg() {
    // The loader calls back into this window: it stops first.
    m_loader.reset();
}

void CRecordingsDlg::Reload() {
    const auto started = std::chrono::steady_clock::now();
    std::vector<RecordRow> rows;
    {
        RecordStore::Session session = m_store.Open(m_dbPath);
        if (auto all = session.Db().AllRecordings()) {
            rows = std::move(*all);
        }
    }
    m_catalog = BuildCatalog(rows);
    const QString chosen =
        m_days->currentItem() ? m_days->currentItem()->data(kDayRole).toString() : QString();
    {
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
    } else {
        ShowDay(std::string());
    }
    m_listTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    qCInfo(lcUi) << "recordings window: listed" << m_catalog.count << "recordings in"
                 << m_listTime.count() / 1000.0 << "ms";
}

void CRecordingsDlg::ShowDay(const std::string& day) {
    const auto it = m_catalog.byDay.find(day);
    m_shown = it == m_catalog.byDay.end() ? std::vector<RecordingEntry>{} : it->second;
    // Only the day shown keeps its details, so browsing many days holds no more memory.
    std::set<int64_t> shownIds;
    for (const RecordingEntry& entry : m_shown) {
        shownIds.insert(entry.id);
    }
    std::erase_if(m_details, [&](const auto& item) { return shownIds.count(item.first) == 0; });
    m_table->setUpdatesEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(static_cast<int>(m_shown.size()));
    for (int row = 0; row < static_cast<int>(m_shown.size()); ++row) {
        const RecordingEntry& entry = m_shown[static_cast<size_t>(row)];
        const QString camera =
            entry.camera > 0 ? QStringLiteral("#%1").arg(entry.camera) : QStringLiteral("?");
        const RecordingDetails* details = Details(entry.id);
        const QString texts[kColumns] = {
            QString(),
            camera,
            entry.start.empty() ? QStringLiteral("?") : QString::fromStdString(entry.start),
            details ? LengthText(details->duration) : LengthText(0),
            details ? SizeText(details->bytes) : QString(),
            QString()};
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setData(kIdRole, static_cast<qlonglong>(entry.id));
            item->setToolTip(QString::fromStdString(entry.path));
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
    UpdateButtons();
    m_loader->Request(m_shown);
}

void CRecordingsDlg::OnDetails(RecordingDetails details) {
    const int64_t id = details.id;
    const bool shown = std::any_of(m_shown.begin(), m_shown.end(),
                                   [id](const RecordingEntry& entry) { return entry.id == id; });
    if (!shown) {
        return;  // asked for by a day no longer shown
    }
    m_details[id] = std::move(details);
    const RecordingDetails& d = m_details[id];
    for (int row = 0; row < static_cast<int>(m_shown.size()); ++row) {
        if (m_shown[static_cast<size_t>(row)].id != id) {
            continue;
        }
        ShowThumbnail(row, d);
        m_table->item(row, kLength)->setText(LengthText(d.duration));
        m_table->item(row, kSize)->setText(SizeText(d.bytes));
        m_table->viewport()->update(m_table->visualItemRect(m_table->item(row, kActivity)));
        if (m_player->Path() == m_shown[static_cast<size_t>(row)].path) {
            m_player->SetTrack(d.track, d.duration);
        }
    }
    emit detailsArrived(id);
}

void CRecordingsDlg::ShowThumbnail(int row, const RecordingDetails& details) {
    QTableWidgetItem* item = m_table->item(row, kThumbnail);
    if (!details.thumbnail.isNull()) {
        item->setData(Qt::DecorationRole, ThumbnailIcon(details.thumbnail));
    } else if (!details.problem.isEmpty()) {
        // In place of the picture, what keeps it from being shown.
        item->setText(QStringLiteral("画面过大"));
        item->setToolTip(details.problem);
    }
}

const RecordingEntry* CRecordingsDlg::EntryAt(int row) const {
    if (row < 0 || row >= static_cast<int>(m_shown.size())) {
        return nullptr;
    }
    return &m_shown[static_cast<size_t>(row)];
}

const RecordingDetails* CRecordingsDlg::Details(int64_t id) const {
    const auto it = m_details.find(id);
    return it == m_details.end() ? nullptr : &it->second;
}

int CRecordingsDlg::SelectedRow() const {
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

void CRecordingsDlg::UpdateButtons() {
    const bool chosen = SelectedRow() >= 0;
    m_playButton->setEnabled(chosen);
    m_folderButton->setEnabled(chosen);
    m_deleteButton->setEnabled(chosen);
}

void CRecordingsDlg::PlayRow(int row) {
    const RecordingEntry* entry = EntryAt(row);
    if (entry == nullptr) {
        return;
    }
    const RecordingDetails* details = Details(entry->id);
    m_player->Load(entry->path, details ? details->track : nullptr,
                   details ? details->duration : 0);
}

void CRecordingsDlg::ShowRowInFolder(int row) {
    const RecordingEntry* entry = EntryAt(row);
    if (entry == nullptr) {
        return;
    }
    const size_t slash = entry->path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : entry->path.substr(0, slash + 1);
    struct stat st {};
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
    if (m_player->Path() == entry.path) {
        m_player->Unload();
    }
    struct stat st {};
    if (::lstat(entry.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::unlink(entry.path.c_str()) != 0 && errno != ENOENT) {
        const std::string reason = std::strerror(errno);
        qCWarning(lcUi) << "cannot delete recording" << entry.path.c_str() << ":" << reason.c_str();
        platform::ShowMessageBox(this, "无法删除文件：" + entry.path + "\n" + reason, kTitle,
                                 platform::kMbOk | platform::kMbIconError);
        return;
    }
    bool forgotten = false;
    {
        RecordStore::Session session = m_store.Open(m_dbPath);
        forgotten = session.Db().DeleteRecording(entry.id);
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
