#include "ui/SelectDevDlg.h"

#include <QBrush>
#include <QColor>
#include <QPushButton>

#include <string_view>

#include "camera/CameraDS.h"
#include "camera/CameraList.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBox.h"
#include "platform/ReportListView.h"
#include "platform/Text.h"
#include "res/DialogTemplates.h"
#include "shell/Settings.h"
#include "ui/CameraPropertyDialogs.h"

namespace {

constexpr int kNameColumn = 0;
constexpr int kPropertiesColumn = 1;
constexpr int kSizeColumn = 2;
constexpr int kNameBufferSize = 260;

constexpr const char* kDefaultSize = "640x480";

std::string SizeKey(int nDevice) {
    return "size" + std::to_string(nDevice);
}

// The row text: the name as a 260-byte name buffer holds it, and the 1-based number.
std::string RowName(const std::string& name, int nDevice) {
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

CSelectDevDlg::CSelectDevDlg(std::vector<std::string> args, QWidget* parent)
    : QDialog(parent), m_args(std::move(args)) {
    const auto controls = platform::ApplyDialogTemplate(this, res::kSelectDeviceTemplate);
    m_list = qobject_cast<platform::ReportListView*>(controls.at(res::IDC_DEVICE_LIST));
    auto* ok = qobject_cast<QPushButton*>(controls.at(res::IDOK));
    auto* cancel = qobject_cast<QPushButton*>(controls.at(res::IDCANCEL));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_list, &platform::ReportListView::cellClicked, this, &CSelectDevDlg::OnListClick);
}

int CSelectDevDlg::DoModal() {
    return exec() == Accepted ? platform::kIdOk : platform::kIdCancel;
}

int CSelectDevDlg::exec() {
    if (!m_bInitialized) {
        m_bInitialized = true;
        m_bEnded = false;
        OnInitDialog();
        // Initialisation may already have ended the dialog; then it is never shown.
        if (m_bEnded) {
            return result();
        }
    }
    return QDialog::exec();
}

void CSelectDevDlg::accept() {
    OnOK();
}

void CSelectDevDlg::OnInitDialog() {
    FillList();
    if (IsTaskForm(m_args)) {
        OnOK();
    }
}

void CSelectDevDlg::FillList() {
    const int clientWidth = m_list->ClientWidth();
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({QStringLiteral("摄像头列表"), QStringLiteral("设置摄像头属性"),
                             QStringLiteral("摄像头属性")});
    m_list->setColumnWidth(kNameColumn, 140);
    m_list->setColumnWidth(kPropertiesColumn, 100);
    m_list->setColumnWidth(kSizeColumn, clientWidth - 240);

    m_list->clear();
    // One enumeration and one read of the settings file for the whole list; asking per row
    // reads the file again for every row (and the enumeration reads it too).
    const std::vector<CameraListEntry> cameras = ListCameras();
    const CIniSection sizes(g_settings.m_strIniPath, "camera");
    const int count = static_cast<int>(cameras.size());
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
        item->setCheckState(kNameColumn, Qt::Checked);
    }
}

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
    CameraPropertyDialogs pages;
    CCameraDS camera;
    camera.SetPropertyPages(&pages);
    camera.Open(nDevice, true, nWidth, nHeight);
    camera.Close();
}

void CSelectDevDlg::OnOK() {
    m_selected.clear();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->checkState(kNameColumn) != Qt::Checked) {
            continue;
        }
        SelectedCamera camera;
        camera.nDevice = i;
        camera.strName = item->text(kNameColumn).toStdString();
        ParseSize(item->text(kSizeColumn).toStdString(), camera.nWidth, camera.nHeight);
        m_selected.push_back(std::move(camera));
    }
    m_bEnded = true;
    QDialog::done(Accepted);
}

void CSelectDevDlg::OnCancel() {
    m_bEnded = true;
    QDialog::reject();
}

int CSelectDevDlg::SelectFromSettings() {
    m_selected.clear();
    const int count = CCameraDS::GetDeviceCount();
    const CIniSection sizes(g_settings.m_strIniPath, "camera");
    for (int i = 0; i < count; ++i) {
        SelectedCamera camera;
        camera.nDevice = i;
        ParseSize(sizes.ReadString(SizeKey(i), kDefaultSize), camera.nWidth, camera.nHeight);
        m_selected.push_back(std::move(camera));
    }
    return static_cast<int>(m_selected.size());
}

void CSelectDevDlg::ParseSize(const std::string& text, int& nWidth, int& nHeight) {
    std::string_view widthText;
    std::string_view heightText;
    const std::string_view all(text);
    // UTF-8 never has an ASCII byte inside a multi-byte character, so a byte search is safe.
    const size_t x = all.find('x');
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
