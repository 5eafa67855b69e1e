#include "ui/OptionsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <arpa/inet.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <string_view>

#include "camera/CameraDS.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/WorkerThread.h"
#include "res/DialogTemplates.h"
#include "shell/AutoRun.h"
#include "shell/Globals.h"
#include "shell/Settings.h"
#include "ui/OptionsChanges.h"
#include "ui/PathDialog.h"
#include "ui/UiLog.h"
#include "ui/WebCertificateDlg.h"
#include "web/Certificate.h"
#include "web/PasswordHash.h"
#include "web/WebService.h"

namespace {

constexpr const char* kDeviceTextFormat = "检测到您有%d个视频设备，请设置行列数：";
constexpr const char* kNoSegments = "不分段";
constexpr const char* kSegmentFormat = "%d 小时";
constexpr const char* kAutoRunWarning =
    "创建开机自动启动时如果杀软提示拦截，请允许并放行，否则软件无法开机自动启动!";
constexpr const char* kSavedNotice = "选项配置将在下次开始录像时生效!";
constexpr const char* kBrowseTitle = "请选择你要保存录像的目录";
constexpr const char* kNotANumber = "请在“%1”中输入 -2147483648 到 2147483647 之间的整数。";
constexpr const char* kAutoRunName = "Warden";
constexpr const char* kAutoRunArgs = "/auto";

// A whole number: optional blanks, an optional sign, at least one digit, optional blanks, and
// within the range of a signed 32-bit value.
bool ParseWholeNumber(std::string_view text, int& value) {
    text = platform::TrimWhitespace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
    int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit) {
            return false;
        }
    }
    if (!negative && magnitude == kLimit) {
        return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// The side of the square grid that holds `count` cameras: 1 for none, else the smallest whole
// number not below the square root (in single precision, as the grid choice elsewhere).
int DefaultGridSide(int count) {
    if (count == 0) {
        return 1;
    }
    return static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
}

QString SegmentText(int hours) {
    return hours == 0 ? QString::fromUtf8(kNoSegments)
                      : QString::fromUtf8(kSegmentFormat).replace("%d", QString::number(hours));
}

constexpr const char* kWebPortWrong = "请在“端口”中输入 1 到 65535 之间的整数。";
constexpr const char* kWebListenWrong =
    "“监听地址”应为本机的一个 IP 地址（例如 127.0.0.1 只允许本机访问），留空表示所有地址。";
constexpr const char* kWebNoPassword =
    "远程查看已启用，但尚未设置密码：设置密码之前，任何人都无法登录。";

bool IsAddress(const std::string& text) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

// The fingerprint in two lines of sixteen bytes, as long as it is.
QString FingerprintText(const std::string& fingerprint) {
    const QString text = QString::fromStdString(fingerprint);
    return text.size() > 48 ? text.left(48) + "\n" + text.mid(48) : text;
}

template <class Widget>
Widget* Control(const std::map<int, QWidget*>& controls, int id) {
    return qobject_cast<Widget*>(controls.at(id));
}

}  // namespace

COptionsDlg::COptionsDlg(QWidget* parent) : QDialog(parent), m_nFps(g_settings.m_nFps) {
    const auto controls = platform::ApplyDialogTemplate(this, res::kOptionsTemplate);
    m_rowsEdit = Control<QLineEdit>(controls, res::IDC_ROWS);
    m_colsEdit = Control<QLineEdit>(controls, res::IDC_COLS);
    m_savePathEdit = Control<QLineEdit>(controls, res::IDC_SAVE_PATH);
    m_deviceLabel = Control<QLabel>(controls, res::IDC_DEVICE_TEXT);
    m_showDevDlgCheck = Control<QCheckBox>(controls, res::IDC_SHOW_DEVICE_DLG);
    m_timeLabelCheck = Control<QCheckBox>(controls, res::IDC_TIME_LABEL);
    m_fpsEdit = Control<QLineEdit>(controls, res::IDC_FPS);
    m_autoRunCheck = Control<QCheckBox>(controls, res::IDC_AUTO_RUN);
    m_autoHideCheck = Control<QCheckBox>(controls, res::IDC_AUTO_HIDE);
    m_autoRecordCheck = Control<QCheckBox>(controls, res::IDC_AUTO_RECORD);
    m_segmentList = Control<QComboBox>(controls, res::IDC_SEGMENT_HOURS);
    m_faceDetectCheck = Control<QCheckBox>(controls, res::IDC_FACE_DETECT);
    m_webEnabledCheck = Control<QCheckBox>(controls, res::IDC_WEB_ENABLED);
    m_webPortEdit = Control<QLineEdit>(controls, res::IDC_WEB_PORT);
    m_webListenEdit = Control<QLineEdit>(controls, res::IDC_WEB_LISTEN);
    m_webUserEdit = Control<QLineEdit>(controls, res::IDC_WEB_USER);
    m_webPasswordEdit = Control<QLineEdit>(controls, res::IDC_WEB_PASSWORD);
    m_webPasswordState = Control<QLabel>(controls, res::IDC_WEB_PASSWORD_STATE);
    m_webFingerprint = Control<QLabel>(controls, res::IDC_WEB_FINGERPRINT);
    m_webPasswordEdit->setEchoMode(QLineEdit::Password);
    m_webListenEdit->setPlaceholderText(QStringLiteral("所有地址"));
    m_webFingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* certificate = Control<QPushButton>(controls, res::IDC_WEB_CERTIFICATE);

    auto* ok = Control<QPushButton>(controls, res::IDOK);
    auto* cancel = Control<QPushButton>(controls, res::IDCANCEL);
    auto* browse = Control<QPushButton>(controls, res::IDC_BROWSE);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_autoRunCheck, &QCheckBox::clicked, this, [this] { OnAutoRunClicked(); });
    connect(m_webEnabledCheck, &QCheckBox::clicked, this, [this] { OnWebEnabledClicked(); });
    connect(certificate, &QPushButton::clicked, this, [this] { OnWebCertificate(); });
    // Only the OK button answers Enter; the "..." button must not take it when it has focus.
    browse->setAutoDefault(false);
    cancel->setAutoDefault(false);
    certificate->setAutoDefault(false);
}

COptionsDlg::~COptionsDlg() = default;

int COptionsDlg::DoModal() {
    return exec() == Accepted ? platform::kIdOk : platform::kIdCancel;
}

int COptionsDlg::exec() {
    if (!m_bInitialized) {
        m_bInitialized = true;
        OnInitDialog();
    }
    return QDialog::exec();
}

void COptionsDlg::accept() {
    OnOK();
}

void COptionsDlg::OnInitDialog() {
    int count = 0;
    {
        // The camera layer is ready for enumeration while a camera object exists.
        CCameraDS probe;
        count = CCameraDS::GetDeviceCount();
    }
    m_strDeviceText =
        QString::fromUtf8(kDeviceTextFormat).replace("%d", QString::number(count)).toStdString();

    m_nRows = g_settings.m_nRows;
    m_nCols = g_settings.m_nCols;
    if (m_nRows == 0 || m_nCols == 0) {
        // Only shown; it reaches the settings on OK.
        m_nRows = m_nCols = DefaultGridSide(count);
    }
    m_strSavePath = g_settings.m_strSavePath;
    m_nShowDevDlg = g_settings.m_nShowDevDlg;
    m_nTimeLabel = g_settings.m_nTimeLabel;
    m_nFps = g_settings.m_nFps;
    m_nAutoRun = g_settings.m_nAutoRun;
    m_nAutoHide = g_settings.m_nAutoHide;
    m_nAutoRecord = g_settings.m_nAutoRecord;
    m_nFaceDetect = g_settings.m_nFaceDetect;

    m_segmentList->clear();
    for (int hours = 0; hours < kSegmentChoices; ++hours) {
        m_segmentList->addItem(SegmentText(hours));
    }
    const int segment = g_settings.m_nSegmentHours;
    m_segmentList->setCurrentIndex(segment >= 0 && segment < kSegmentChoices ? segment : -1);

    m_web = web::WebSettings::Load(g_settings.m_strIniPath);
    m_webEnabledCheck->setChecked(m_web.enabled);
    m_webPortEdit->setText(QString::number(m_web.port));
    m_webListenEdit->setText(QString::fromStdString(m_web.listen));
    m_webUserEdit->setText(QString::fromStdString(m_web.user));
    ShowWebState();

    UpdateData(false);
}

void COptionsDlg::ShowWebState() {
    const bool passwordSet = web::IsPasswordHash(m_web.passwordHash);
    m_webPasswordState->setText(passwordSet
                                    ? QStringLiteral("密码已设置（只保存其散列值）；留空则不修改。")
                                    : QStringLiteral("尚未设置密码：设置之前无法登录。"));
    m_webPasswordEdit->setPlaceholderText(passwordSet ? QStringLiteral("不修改")
                                                      : QStringLiteral("尚未设置"));
    if (!m_web.tls) {
        m_webFingerprint->setText(QStringLiteral("不加密（未使用 TLS）"));
        return;
    }
    const auto fingerprint =
        web::CertificateFileFingerprint(m_web.CertificatePath(g_settings.m_strIniPath));
    if (fingerprint) {
        m_webFingerprint->setText(FingerprintText(*fingerprint));
    } else {
        m_webFingerprint->setText(m_web.UsesOwnCertificate()
                                      ? QStringLiteral("证书无法读取")
                                      : QStringLiteral("（第一次启用时生成自签名证书）"));
    }
}

void COptionsDlg::OnWebEnabledClicked() {
    if (!m_webEnabledCheck->isChecked() || !m_web.tls) {
        return;
    }
    // Made now, so the fingerprint to compare in the browser shows at once.
    std::string error;
    if (!web::EnsureCertificate(m_web, g_settings.m_strIniPath, error)) {
        platform::ShowMessageBox(this, "无法生成证书：" + error, {},
                                 platform::kMbOk | platform::kMbIconWarning);
    }
    ShowWebState();
}

void COptionsDlg::OnWebCertificate() {
    CWebCertificateDlg dialog(m_web.tls, m_web.certFile, m_web.keyFile, g_settings.m_strIniPath,
                              this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    m_web.tls = dialog.Tls();
    m_web.certFile = dialog.CertFile();
    m_web.keyFile = dialog.KeyFile();
    if (m_webEnabledCheck->isChecked()) {
        OnWebEnabledClicked();
    }
    ShowWebState();
}

bool COptionsDlg::ReadWebControls() {
    int port = 0;
    if (!ParseWholeNumber(m_webPortEdit->text().toStdString(), port) || port < 1 || port > 65535) {
        platform::ShowMessageBox(this, kWebPortWrong, {},
                                 platform::kMbOk | platform::kMbIconWarning);
        m_webPortEdit->setFocus();
        m_webPortEdit->selectAll();
        return false;
    }
    const std::string listen = m_webListenEdit->text().trimmed().toStdString();
    if (!listen.empty() && !IsAddress(listen)) {
        platform::ShowMessageBox(this, kWebListenWrong, {},
                                 platform::kMbOk | platform::kMbIconWarning);
        m_webListenEdit->setFocus();
        m_webListenEdit->selectAll();
        return false;
    }
    std::string hash = m_web.passwordHash;
    QString password = m_webPasswordEdit->text();
    if (!password.isEmpty()) {
        const std::optional<std::string> made = web::HashPassword(password.toStdString());
        password.fill(QChar(' '));
        m_webPasswordEdit->clear();
        if (!made) {
            platform::ShowMessageBox(this, "无法保存密码（内存不足）。", {},
                                     platform::kMbOk | platform::kMbIconWarning);
            return false;
        }
        hash = *made;
    }
    m_web.enabled = m_webEnabledCheck->isChecked();
    m_web.port = port;
    m_web.listen = listen;
    const std::string user = m_webUserEdit->text().trimmed().toStdString();
    m_web.user = user.empty() ? web::kDefaultUser : user;
    m_web.passwordHash = hash;
    return true;
}

bool COptionsDlg::UpdateData(bool bSaveAndValidate) {
    struct NumberBox {
        QLineEdit* edit;
        int* value;
        const char* name;
    };
    const NumberBox numbers[] = {
        {m_rowsEdit, &m_nRows, "行"},
        {m_colsEdit, &m_nCols, "列"},
        {m_fpsEdit, &m_nFps, "录像帧率FPS"},
    };
    const auto check = [](QCheckBox* box, int value) { box->setChecked(value != 0); };
    const auto read = [](const QCheckBox* box) { return box->isChecked() ? 1 : 0; };

    if (!bSaveAndValidate) {
        for (const NumberBox& box : numbers) {
            box.edit->setText(QString::number(*box.value));
        }
        m_savePathEdit->setText(QString::fromStdString(m_strSavePath));
        m_deviceLabel->setText(QString::fromStdString(m_strDeviceText));
        check(m_showDevDlgCheck, m_nShowDevDlg);
        check(m_timeLabelCheck, m_nTimeLabel);
        check(m_autoRunCheck, m_nAutoRun);
        check(m_autoHideCheck, m_nAutoHide);
        check(m_autoRecordCheck, m_nAutoRecord);
        check(m_faceDetectCheck, m_nFaceDetect);
        return true;
    }

    // Every number box is checked before any value changes, so a refused read changes nothing.
    int parsed[std::size(numbers)] = {};
    for (size_t i = 0; i < std::size(numbers); ++i) {
        const NumberBox& box = numbers[i];
        if (!ParseWholeNumber(box.edit->text().toStdString(), parsed[i])) {
            platform::ShowMessageBox(this,
                                     QString::fromUtf8(kNotANumber).arg(box.name).toStdString(), {},
                                     platform::kMbOk | platform::kMbIconWarning);
            box.edit->setFocus();
            box.edit->selectAll();
            return false;
        }
    }
    for (size_t i = 0; i < std::size(numbers); ++i) {
        *numbers[i].value = parsed[i];
    }
    m_strSavePath = m_savePathEdit->text().toStdString();
    m_nShowDevDlg = read(m_showDevDlgCheck);
    m_nTimeLabel = read(m_timeLabelCheck);
    m_nAutoRun = read(m_autoRunCheck);
    m_nAutoHide = read(m_autoHideCheck);
    m_nAutoRecord = read(m_autoRecordCheck);
    m_nFaceDetect = read(m_faceDetectCheck);
    return true;
}

void COptionsDlg::OnBrowse() {
    // The chooser opens where the box points now, typed or not.
    const std::string current = m_savePathEdit->text().toStdString();
    const std::string caption = g_strTitle;
    CPathDialog chooser(caption.c_str(), kBrowseTitle, current.empty() ? nullptr : current.c_str(),
                        this);
    if (chooser.DoModal() != 1) {
        return;
    }
    std::string path = chooser.GetPathName();
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    m_strSavePath = path;
    // Only the folder box changes; what was typed into the other boxes stays.
    m_savePathEdit->setText(QString::fromStdString(path));
}

void COptionsDlg::OnAutoRunClicked() {
    m_nAutoRun = m_autoRunCheck->isChecked() ? 1 : 0;
    if (m_nAutoRun == 1) {
        platform::ShowMessageBox(this, kAutoRunWarning, {},
                                 platform::kMbOk | platform::kMbIconWarning);
    }
}

void COptionsDlg::OnOK() {
    const web::WebSettings webBefore = web::WebSettings::Load(g_settings.m_strIniPath);
    if (!UpdateData(true) || !ReadWebControls()) {
        return;
    }
    const CAppSettings before = g_settings;
    g_settings.m_nRows = m_nRows;
    g_settings.m_nCols = m_nCols;
    g_settings.m_nFps = m_nFps;
    g_settings.m_strSavePath = m_strSavePath;
    g_settings.m_nShowDevDlg = m_nShowDevDlg;
    g_settings.m_nTimeLabel = m_nTimeLabel;
    g_settings.m_nAutoRun = m_nAutoRun;
    g_settings.m_nAutoHide = m_nAutoHide;
    g_settings.m_nAutoRecord = m_nAutoRecord;
    g_settings.m_nFaceDetect = m_nFaceDetect;
    const int segment = m_segmentList->currentIndex();
    g_settings.m_nSegmentHours = segment > 0 ? segment : 0;

    // Set or removed on every OK, so the entry follows the setting.
    m_autoRunWriter = platform::StartWorkerThread([enable = m_nAutoRun](std::stop_token) {
        SetAutoRun(kAutoRunName, kAutoRunArgs, enable);
        return 0u;
    });
    g_settings.Save();
    qCInfo(lcUi) << "options saved to" << QString::fromStdString(g_settings.m_strIniPath)
                 << "log-on start" << (m_nAutoRun ? "on" : "off");
    if (m_web.enabled && m_web.tls) {
        std::string error;
        web::EnsureCertificate(m_web, g_settings.m_strIniPath, error);
    }
    m_web.Save(g_settings.m_strIniPath);
    std::vector<std::string> changes = ChangedOptions(before, g_settings);
    for (std::string& change : web::ChangedWebOptions(webBefore, m_web)) {
        changes.push_back(std::move(change));
    }
    if (changes.empty()) {
        qCInfo(lcUi) << "no option changed";
    }
    for (const std::string& change : changes) {
        qCInfo(lcUi) << "option changed:" << change.c_str();
    }
    if (m_web.enabled && !web::IsPasswordHash(m_web.passwordHash)) {
        platform::ShowMessageBox(this, kWebNoPassword, {},
                                 platform::kMbOk | platform::kMbIconWarning);
    }

    platform::ShowMessageBox(this, kSavedNotice, {},
                             platform::kMbOk | platform::kMbIconInformation);
    QDialog::accept();
}
