#include "ui/PathDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/DialogBuilder.h"
#include "platform/DialogUnits.h"

namespace {

// The chooser's own caption when the caller gives none.
constexpr const char* kDefaultCaption = "浏览文件夹";
// Size of the chooser at opening, in dialog units of its font.
constexpr int kWidthUnits = 280;
constexpr int kHeightUnits = 250;

std::optional<std::string> Copy(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

CPathDialog::CPathDialog(const char* caption, const char* title, const char* initialFolder,
                         QWidget* parent)
    : m_strCaption(Copy(caption)),
      m_strTitle(title ? title : ""),
      m_strInitialFolder(Copy(initialFolder)),
      m_owner(parent) {}

CPathDialog::~CPathDialog() = default;

int CPathDialog::DoModal() {
    QWidget* owner = m_owner ? m_owner.data() : QApplication::activeWindow();
    m_bAccepted = 0;
    CPathDialogSub browser(*this, owner);
    m_browser = &browser;
    browser.exec();
    m_browser = nullptr;
    return m_bAccepted ? 1 : -1;
}

QDialog* CPathDialog::BrowserWindow() const {
    return m_browser.data();
}

CPathDialogSub::CPathDialogSub(CPathDialog& owner, QWidget* parent)
    : QDialog(parent), m_owner(owner) {
    setFont(platform::DialogFont("MS Shell Dlg", 8));
    setWindowTitle(QString::fromStdString(owner.m_strCaption.value_or(kDefaultCaption)));

    auto* title = new QLabel(QString::fromStdString(owner.m_strTitle), this);
    title->setWordWrap(true);
    platform::SetDlgCtrlID(title, kTitleId);

    m_edit = new QLineEdit(this);
    platform::SetDlgCtrlID(m_edit, kPathEditId);

    m_model = std::make_unique<QFileSystemModel>();
    // Folder pictures from the style, so the tree has them without an icon theme too.
    m_icons = std::make_unique<QFileIconProvider>();
    m_model->setIconProvider(m_icons.get());
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_model->setReadOnly(true);
    m_model->setRootPath(QStringLiteral("/"));

    m_tree = new QTreeView(this);
    m_tree->setModel(m_model.get());
    for (int column = 1; column < m_model->columnCount(); ++column) {
        m_tree->hideColumn(column);
    }
    // Deep folders scroll sideways instead of losing their names.
    m_tree->header()->hide();
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    platform::SetDlgCtrlID(m_tree, kTreeId);

    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setDefault(true);
    platform::SetDlgCtrlID(m_ok, 1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setAutoDefault(false);
    platform::SetDlgCtrlID(cancel, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(m_edit);
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);

    const platform::DialogUnits units(font());
    // On a small or scaled screen the whole dialog, buttons included, stays on it.
    QSize size = units.MapSize(kWidthUnits, kHeightUnits);
    const QSize room = platform::RoomOnScreen(this);
    if (!room.isEmpty()) {
        size = size.boundedTo(room);
    }
    resize(size);

    connect(m_edit, &QLineEdit::textChanged, this, &CPathDialogSub::OnEditChanged);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnSelectionChanged(current); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });

    m_ok->setEnabled(false);
    SelectInitialFolder();
    m_edit->setFocus();
}

CPathDialogSub::~CPathDialogSub() {
    // The tree outlives the model by a moment; nothing it reports then concerns the path.
    m_tree->selectionModel()->disconnect(this);
    m_model->disconnect(this);
}

void CPathDialogSub::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only a laid-out tree can bring the selection into view.
    m_tree->scrollTo(m_tree->currentIndex(), QAbstractItemView::PositionAtCenter);
}

void CPathDialogSub::SelectInitialFolder() {
    QString folder = m_owner.m_strInitialFolder
                         ? QString::fromStdString(*m_owner.m_strInitialFolder)
                         : QDir::currentPath();
    folder = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(folder));
    // A folder that is gone (or hidden from the tree) shows its nearest ancestor in the tree.
    QModelIndex index;
    while (!folder.isEmpty()) {
        if (QFileInfo(folder).isDir()) {
            index = m_model->index(folder);
            if (index.isValid()) {
                break;
            }
        }
        const QString parent = QFileInfo(folder).path();
        if (parent == folder) {
            break;
        }
        folder = parent;
    }
    if (!index.isValid()) {
        return;
    }
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
        m_tree->expand(p);
    }
    m_tree->setCurrentIndex(index);
    m_tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
    // Folders are listed in the background and rows arrive later; keep the selection in view
    // as they do, until the user takes over the tree.
    m_bFollowSelection = true;
    const auto follow = [this] {
        if (m_bFollowSelection) {
            m_tree->scrollTo(m_tree->currentIndex(), QAbstractItemView::PositionAtCenter);
        }
    };
    connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, follow, Qt::QueuedConnection);
    connect(m_model.get(), &QAbstractItemModel::layoutChanged, this, follow, Qt::QueuedConnection);
    m_tree->viewport()->installEventFilter(this);
    m_tree->installEventFilter(this);
    connect(m_tree->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { m_bFollowSelection = false; });
}

bool CPathDialogSub::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            m_bFollowSelection = false;
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, e);
}

void CPathDialogSub::OnSelectionChanged(const QModelIndex& current) {
    QString path = current.isValid() ? m_model->filePath(current) : QString();
    if (!path.startsWith('/')) {
        path.clear();
    }
    m_ok->setEnabled(!path.isEmpty());
    m_edit->setText(path);
}

void CPathDialogSub::OnEditChanged(const QString& text) {
    // Kept whole: a path too long for the system is refused by the check, never cut short.
    m_owner.m_path = text.toStdString();
    m_ok->setEnabled(!text.isEmpty());
}

void CPathDialogSub::OnOK() {
    OnEditChanged(m_edit->text());
    if (CPathDialog::ConfirmPath(m_owner.m_path.c_str(), this) != 0) {
        m_edit->setFocus();
        return;
    }
    m_owner.m_bAccepted = 1;
    QDialog::accept();
}
