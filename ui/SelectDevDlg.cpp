/*
 * Lists the cameras with a check box and a size each, and turns the ticked rows into m_selected;
 * SelectFromSettings fills m_selected straight from the settings instead. Row order holds it
 * together: capture devices come first and the configured stream sources follow, so m_nDevices is
 * the offset between a row and its source index, and the row number doubles as the camera number.
 * FillList rebuilds the rows from a fresh enumeration, and callers hand the old ticks back to it.
 * Closing with OK goes through OnOK, which parses each size out of the row text.
 */
#include "ui/SelectDevDlg.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <string_view>

#include "camera/CameraDS.h"
#include "camera/CameraList.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBox.h"
#include "platform/ReportListView.h"
#include "platform/Text.h"
#include "res/DialogTemplates.h"
#include "shell/Settings.h"
#include "shell/SourceList.h"
#include "ui/CameraPropertyDialogs.h"
#include "ui/SourceEditDlg.h"
#include "ui/UiLog.h"

namespace {

constexpr int kNameColumn = 0;
constexpr int kPropertiesColumn = 1;
constexpr int kSizeColumn = 2;
constexpr int kNameBufferSize = 260;

constexpr const char* kDefaultSize = "640x480";

// The number is 0-based, unlike the one in the row text: the camera shown as #1 reads its size
// from key size0.
std::string SizeKey(int nDevice) {
    return "size" + std::to_string(nDevice);
}

// The row text: the name as a 260-byte name buffer holds it, and the 1-based number.
std::string RowName(const std::string& name, int nDevice) {
    // One byte of the buffer size is left for a terminator, so the name is cut at 259 bytes before
    // the number is added.
    return std::string(platform::Utf8Prefix(name, kNameBufferSize - 1)) + " #" +
           std::to_string(nDevice + 1);
}

// An optional minus sign and the leading digits; 0 without digits. Wraps on overflow like the
// shell's conversion rather than failing.
int ReadLeadingInt(std::string_view s) {
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // Unsigned arithmetic makes the wrap well defined where a signed overflow would not be: with
    // 32 bits, 4294967297 comes out as 1. Negating as 0u - value follows the same rule, so "-12"
    // gives -12.
    unsigned value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10u + static_cast<unsigned>(c - '0');
    }
    return static_cast<int>(negative ? 0u - value : value);
}

}  // namespace

// Builds the controls and connections but lists no camera yet; the rows arrive with the first
// exec. With no row and m_nDevices at 0, the edit and remove buttons start disabled.
CSelectDevDlg::CSelectDevDlg(std::vector<std::string> args, QWidget* parent)
    : QDialog(parent), m_args(std::move(args)) {
    const auto controls = platform::ApplyDialogTemplate(this, res::kSelectDeviceTemplate);
    m_list = qobject_cast<platform::ReportListView*>(controls.at(res::IDC_DEVICE_LIST));
    auto* ok = qobject_cast<QPushButton*>(controls.at(res::IDOK));
    auto* cancel = qobject_cast<QPushButton*>(controls.at(res::IDCANCEL));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_list, &platform::ReportListView::cellClicked, this, &CSelectDevDlg::OnListClick);

    auto* addNetwork = qobject_cast<QPushButton*>(controls.at(res::IDC_ADD_NETWORK));
    auto* addFile = qobject_cast<QPushButton*>(controls.at(res::IDC_ADD_FILE));
    m_editSource = qobject_cast<QPushButton*>(controls.at(res::IDC_EDIT_SOURCE));
    m_removeSource = qobject_cast<QPushButton*>(controls.at(res::IDC_REMOVE_SOURCE));
    for (QPushButton* button : {addNetwork, addFile, m_editSource, m_removeSource}) {
        // Enter still means 确定.
        button->setAutoDefault(false);
    }
    connect(addNetwork, &QPushButton::clicked, this, [this] { OnAddSource(StreamKind::kNetwork); });
    connect(addFile, &QPushButton::clicked, this, [this] { OnAddSource(StreamKind::kFile); });
    connect(m_editSource, &QPushButton::clicked, this, &CSelectDevDlg::OnEditSource);
    connect(m_removeSource, &QPushButton::clicked, this, &CSelectDevDlg::OnRemoveSource);
    connect(m_list, &QTreeWidget::currentItemChanged, this, &CSelectDevDlg::UpdateSourceButtons);
    // A double click edits only source rows; on a capture device SourceOfRow gives -1 and nothing
    // is opened.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (SourceOfRow(m_list->indexOfTopLevelItem(item)) >= 0) {
            OnEditSource();
        }
    });
    // Has to precede the first FillList, which shows or hides m_emptyState without checking it for
    // null.
    BuildEmptyState();
    UpdateSourceButtons();
}

int CSelectDevDlg::DoModal() {
    return exec() == Accepted ? platform::kIdOk : platform::kIdCancel;
}

// Only the first call fills the list. A later call shows the rows and ticks as they were left,
// because m_bInitialized stays set.
int CSelectDevDlg::exec() {
    if (!m_bInitialized) {
        m_bInitialized = true;
        // Cleared before OnInitDialog, so finding it set afterwards means that OnOK or OnCancel
        // ran during initialisation.
        m_bEnded = false;
        OnInitDialog();
        // Initialisation may already have ended the dialog; then it is never shown.
        if (m_bEnded) {
            return result();
        }
    }
    return QDialog::exec();
}

// Sends Qt's own way of accepting a dialog through OnOK, so that m_selected is filled on that path
// too.
void CSelectDevDlg::accept() {
    OnOK();
}

void CSelectDevDlg::OnInitDialog() {
    FillList();
    // Must follow FillList, because OnOK collects its answer from the rows. A first fill ticks
    // every row, so the task form selects every camera.
    if (IsTaskForm(m_args)) {
        OnOK();
    }
}

// Rebuilds all rows, which discards the check states and the current row; a caller that wants them
// kept has to read them first and pass them in. A current row outside the new list leaves no row
// current.
void CSelectDevDlg::FillList(const std::vector<bool>& ticked, int current) {
    const int clientWidth = m_list->ClientWidth();
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({QStringLiteral("摄像头列表"), QStringLiteral("设置摄像头属性"),
                             QStringLiteral("摄像头属性")});
    m_list->setColumnWidth(kNameColumn, 140);
    m_list->setColumnWidth(kPropertiesColumn, 100);
    // The last column takes what the two fixed ones leave, 140 + 100 = 240: a client width of 400
    // gives it 160.
    m_list->setColumnWidth(kSizeColumn, clientWidth - 240);

    m_list->clear();
    // One enumeration and one look at the settings for the whole list.
    const std::vector<CameraListEntry> cameras = ListCameras();
    const CIniSection sizes(g_settings.Section("camera"));
    const int count = static_cast<int>(cameras.size());
    // SourceOfRow relies on the capture devices leading the enumeration. With two devices and one
    // video file this is 2, and row 2 is source 0.
    m_nDevices = static_cast<int>(
        std::count_if(cameras.begin(), cameras.end(), [](const auto& c) { return c.isV4l2; }));
    for (int i = 0; i < count; ++i) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                       Qt::ItemNeverHasChildren);
        const QString name = QString::fromStdString(RowName(cameras[i].name, i));
        item->setText(kNameColumn, name);
        // Long device names do not fit the fixed column.
        item->setToolTip(kNameColumn, name);
        item->setText(kPropertiesColumn, QStringLiteral("点击设置属性"));
        item->setText(kSizeColumn,
                      QString::fromStdString(sizes.ReadString(SizeKey(i), kDefaultSize)));
        item->setForeground(kNameColumn, QBrush(Qt::black));
        item->setForeground(kPropertiesColumn, QBrush(QColor(0x00, 0x00, 0x80)));
        item->setForeground(kSizeColumn, QBrush(Qt::black));
        // With ticked = {true, false} and three cameras, row 0 is ticked, row 1 is not, and row 2
        // is ticked because it lies past the end. An empty vector ticks them all.
        const bool tick = static_cast<size_t>(i) >= ticked.size() || ticked[static_cast<size_t>(i)];
        item->setCheckState(kNameColumn, tick ? Qt::Checked : Qt::Unchecked);
    }
    if (current >= 0 && current < count) {
        m_list->setCurrentItem(m_list->topLevelItem(current));
    }
    m_emptyState->setVisible(count == 0);
    // Called here as well as from currentItemChanged, since a refill that leaves no current row
    // need not emit that signal after m_nDevices has changed.
    UpdateSourceButtons();
}

void CSelectDevDlg::BuildEmptyState() {
    // Over the empty list: what is missing, and the ways to a first camera.
    m_emptyState = new QWidget(m_list->viewport());
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* title = new QLabel(QStringLiteral("没有找到摄像头。"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* hint = new QLabel(
        QStringLiteral("可以添加网络摄像头或视频文件；也可以先用测试图案看看监控录像的效果。"));
    hint->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    const struct {
        const char* name;
        const char* text;
        std::function<void()> act;
    } offers[] = {
        {"emptyAddNetwork", "添加网络摄像头…", [this] { OnAddSource(StreamKind::kNetwork); }},
        {"emptyAddFile", "添加视频文件…", [this] { OnAddSource(StreamKind::kFile); }},
        {"emptyAddPattern", "使用测试图案", [this] { OnAddSource(StreamKind::kTestPattern); }},
    };
    buttons->addStretch(1);
    for (const auto& offer : offers) {
        auto* button = new QPushButton(QString::fromUtf8(offer.text));
        button->setObjectName(QString::fromUtf8(offer.name));
        button->setAutoDefault(false);
        // The connection stores its own copy of the function, so the local array may go out of
        // scope while the buttons live on.
        connect(button, &QPushButton::clicked, this, offer.act);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(m_emptyState);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(hint);
    layout->addLayout(buttons);
    layout->addStretch(1);
    hint->setAlignment(Qt::AlignHCenter);
    m_emptyState->setGeometry(m_list->viewport()->rect());
    m_emptyState->hide();
    // Installed last, when m_emptyState exists, since the filter uses it without a null check.
    m_list->viewport()->installEventFilter(this);
}

// Keeps the empty-list panel as large as the viewport. The resize event is passed on, not
// consumed, so the list still handles it.
bool CSelectDevDlg::eventFilter(QObject* watched, QEvent* event) {
    if (m_list != nullptr && watched == m_list->viewport() && event->type() == QEvent::Resize) {
        m_emptyState->setGeometry(m_list->viewport()->rect());
    }
    return QDialog::eventFilter(watched, event);
}

// With m_nDevices at 2 and five rows, row 1 gives -1, row 2 gives 0 and row 4 gives 2. Row -1,
// which stands for no current item, also gives -1.
int CSelectDevDlg::SourceOfRow(int row) const {
    return row >= m_nDevices && row < m_list->topLevelItemCount() ? row - m_nDevices : -1;
}

std::vector<bool> CSelectDevDlg::Ticked() const {
    std::vector<bool> ticked;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        ticked.push_back(m_list->topLevelItem(i)->checkState(kNameColumn) == Qt::Checked);
    }
    return ticked;
}

// Editing and removing apply to stream sources alone, so both buttons are off for a capture device
// and when no row is current.
void CSelectDevDlg::UpdateSourceButtons() {
    const bool source = SourceOfRow(m_list->indexOfTopLevelItem(m_list->currentItem())) >= 0;
    m_editSource->setEnabled(source);
    m_removeSource->setEnabled(source);
}

namespace {

// Where a source's password went, for the log.
const char* PasswordNote(PasswordPlace place) {
    switch (place) {
        case PasswordPlace::kKeyring:
            return ", its password kept in the keyring";
        case PasswordPlace::kSettingsFile:
            return ", its password kept in the settings file (readable by its owner alone)";
        case PasswordPlace::kNone:
        case PasswordPlace::kUnchanged:
            break;
    }
    return "";
}

}  // namespace

// Shared by adding and editing. The settings have already been written, or have failed to be, when
// this runs; its result decides whether the caller goes on or the edit dialog stays open.
bool CSelectDevDlg::Saved(const char* what, int index, const SourceEdit& edit,
                          const SourceSaved& saved) {
    if (!saved.ok) {
        const std::string text =
            saved.passwordUnkeepable
                ? "无法保存密码：没有可用的系统密钥环，而设置文件无法保存开头或结尾带空格的密码。"
                : "无法保存视频来源：设置文件无法写入。\n" + g_settings.m_strIniPath;
        platform::ShowMessageBox(this, text, {}, platform::kMbOk | platform::kMbIconError);
        return false;
    }
    // The address goes through RedactAddress before it reaches the log, and for the password only
    // its storage place is noted.
    qCInfo(lcUi).nospace() << "stream source " << index << " " << what << ": "
                           << RedactAddress(edit.source).c_str() << PasswordNote(saved.place);
    return true;
}

void CSelectDevDlg::OnAddSource(StreamKind kind) {
    const std::string& ini = g_settings.m_strIniPath;
    std::vector<bool> ticked = Ticked();
    // A new source is appended, so the present length of the list is the index it will get. With
    // two capture devices and three sources the index is 3 and the new row is 2 + 3 = 5.
    const int index = static_cast<int>(ReadSourceList(ini).size());
    if (kind == StreamKind::kTestPattern) {
        // Nothing to ask: the pattern needs no address.
        SourceEdit edit;
        edit.source = "testpattern";
        if (!Saved("added", index, edit, AddSource(ini, edit))) {
            return;
        }
    } else {
        // The edit dialog calls this function while it is still open, and a false result keeps it
        // open with the user's input. The captured references stay valid because exec returns
        // before this method does.
        CSourceEditDlg dlg(
            kind,
            [&](const SourceEdit& edit) {
                return Saved("added", index, edit, AddSource(ini, edit));
            },
            this);
        if (dlg.exec() != Accepted) {
            return;
        }
    }
    // The new source comes last, ticked.
    FillList(ticked, m_nDevices + index);
}

// Works on the current row, then refills the list so that the changed name shows, keeping the
// ticks and the current row.
void CSelectDevDlg::OnEditSource() {
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    const int index = SourceOfRow(row);
    if (index < 0) {
        return;
    }
    const std::string& ini = g_settings.m_strIniPath;
    const std::vector<ConfiguredSource> list = ReadSourceList(ini);
    // The settings file is read anew, so it may hold fewer sources than the rows on screen;
    // indexing without this check could run past the end.
    if (static_cast<size_t>(index) >= list.size()) {
        // Changed by hand meanwhile: show the list as it is now.
        FillList(Ticked(), row);
        return;
    }
    CSourceEditDlg dlg(
        list[static_cast<size_t>(index)], ini,
        [&](const SourceEdit& edit) {
            return Saved("changed", index, edit,
                         ChangeSource(ini, static_cast<size_t>(index), edit));
        },
        this);
    if (dlg.exec() == Accepted) {
        FillList(Ticked(), row);
    }
}

// Removes the current source after a confirmation. The ticks are edited along with the rows, so
// each remaining camera keeps its own.
void CSelectDevDlg::OnRemoveSource() {
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    const int index = SourceOfRow(row);
    if (index < 0) {
        return;
    }
    const std::string name = m_list->currentItem()->text(kNameColumn).toStdString();
    if (platform::ShowMessageBox(this, "确定要删除视频来源“" + name + "”吗？", {},
                                 platform::kMbYesNo | platform::kMbIconQuestion) !=
        platform::kIdYes) {
        return;
    }
    if (!RemoveSource(g_settings.m_strIniPath, static_cast<size_t>(index))) {
        platform::ShowMessageBox(this,
                                 "无法删除视频来源：设置文件无法写入。\n" + g_settings.m_strIniPath,
                                 {}, platform::kMbOk | platform::kMbIconError);
        return;
    }
    qCInfo(lcUi) << "stream source" << index << "removed";
    std::vector<bool> ticked = Ticked();
    // Without this the rows below the removed one would each take the tick of the row above them.
    ticked.erase(ticked.begin() + row);
    // The list still holds the removed row, so count - 2 is the last row after the refill. Of five
    // rows, removing row 4 selects row 3 and removing row 2 selects row 2; removing the sole row
    // gives -1, no selection.
    FillList(ticked, std::min(row, m_list->topLevelItemCount() - 2));
}

// The name column toggles the tick and the properties column opens the camera's dialog; a click on
// the size column does nothing. The size passed on is the one shown in the row.
void CSelectDevDlg::OnListClick(int row, int column, bool onCheckBox) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    if (!item) {
        return;
    }
    if (column == kNameColumn && !onCheckBox) {
        // The check box toggles itself; a click on the name toggles the row too.
        const bool checked = item->checkState(kNameColumn) == Qt::Checked;
        item->setCheckState(kNameColumn, checked ? Qt::Unchecked : Qt::Checked);
    } else if (column == kPropertiesColumn) {
        int nWidth = 0;
        int nHeight = 0;
        ParseSize(item->text(kSizeColumn).toStdString(), nWidth, nHeight);
        ShowDeviceProperties(row, nWidth, nHeight);
    }
}

void CSelectDevDlg::ShowDeviceProperties(int nDevice, int nWidth, int nHeight) {
    // Declared before the camera so that it is destroyed after it: the camera has been given its
    // address.
    CameraPropertyDialogs pages;
    CCameraDS camera;
    camera.SetPropertyPages(&pages);
    camera.Open(nDevice, true, nWidth, nHeight);
    camera.Close();
}

// Collects the ticked rows in list order and closes the dialog. With nothing ticked m_selected is
// empty and the dialog still ends as accepted.
void CSelectDevDlg::OnOK() {
    m_selected.clear();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->checkState(kNameColumn) != Qt::Checked) {
            continue;
        }
        SelectedCamera camera;
        // The row number, not a count of ticked rows: with rows 0 and 2 ticked the numbers are 0
        // and 2.
        camera.nDevice = i;
        camera.strName = item->text(kNameColumn).toStdString();
        ParseSize(item->text(kSizeColumn).toStdString(), camera.nWidth, camera.nHeight);
        m_selected.push_back(std::move(camera));
    }
    m_bEnded = true;
    // Calls done directly, because accept() is overridden to call OnOK and would recurse without
    // end.
    QDialog::done(Accepted);
}

// Leaves m_selected as it was; the flag tells exec that the dialog ended if this happens during
// initialisation.
void CSelectDevDlg::OnCancel() {
    m_bEnded = true;
    QDialog::reject();
}

// Needs neither the rows nor a running dialog. Sizes come from the same keys and default as in
// FillList, so a camera without an entry gets 640x480.
int CSelectDevDlg::SelectFromSettings() {
    m_selected.clear();
    const int count = CCameraDS::GetDeviceCount();
    const CIniSection sizes(g_settings.Section("camera"));
    for (int i = 0; i < count; ++i) {
        SelectedCamera camera;
        camera.nDevice = i;
        ParseSize(sizes.ReadString(SizeKey(i), kDefaultSize), camera.nWidth, camera.nHeight);
        m_selected.push_back(std::move(camera));
    }
    return static_cast<int>(m_selected.size());
}

// "1280x720" gives 1280 and 720, and " 800 x 600 " gives 800 and 600. Either half falls back on
// its own, so "1280x" gives 1280 and 480.
void CSelectDevDlg::ParseSize(const std::string& text, int& nWidth, int& nHeight) {
    std::string_view widthText;
    std::string_view heightText;
    const std::string_view all(text);
    // UTF-8 never has an ASCII byte inside a multi-byte character, so a byte search is safe.
    const size_t x = all.find('x');
    // Without an 'x' both parts stay empty and both defaults apply: "1280" or "1280X720" gives 640
    // and 480.
    if (x != std::string_view::npos) {
        widthText = platform::TrimWhitespace(all.substr(0, x));
        heightText = platform::TrimWhitespace(all.substr(x + 1));
    }
    nWidth = ReadLeadingInt(widthText);
    nHeight = ReadLeadingInt(heightText);
    if (nWidth == 0) {
        nWidth = 640;
    }
    if (nHeight == 0) {
        nHeight = 480;
    }
}
