/*
 * Edits one stream source, new or existing, and lets the user try it before saving. Build creates
 * only the fields that the source's kind needs, so the other methods check the kind or a null
 * pointer before touching them. Accepting moves credentials out of the address, validates with
 * Problem, and hands the result of Edit to the save function; the dialog closes only if that
 * succeeds. A test runs through m_tester, apart from saving, and reports back to ShowTestResult,
 * while ClearTestResult drops a result that no longer matches the fields.
 */
#include "ui/SourceEditDlg.h"

#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/DialogBuilder.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "ui/SourceTester.h"

namespace {

// The picture a test shows, in logical pixels.
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;
// Lower limit when the picture gives up height on a small screen; the buttons may then still need
// more room than there is.
constexpr int kSmallestPictureHeight = 90;

constexpr const char* kVideoFilter =
    "视频文件 (*.mp4 *.m4v *.mov *.avi *.mkv *.webm *.ts *.mts *.m2ts *.mpg *.mpeg *.flv *.wmv "
    "*.mjpg *.mjpeg *.3gp);;所有文件 (*)";

// Editing has one title for all kinds; the kind matters only when adding.
QString Title(StreamKind kind, bool adding) {
    if (!adding) {
        return QStringLiteral("编辑视频来源");
    }
    switch (kind) {
        case StreamKind::kNetwork:
            return QStringLiteral("添加网络摄像头");
        case StreamKind::kTestPattern:
            return QStringLiteral("添加测试图案");
        case StreamKind::kFile:
            break;
    }
    return QStringLiteral("添加视频文件");
}

std::string Trimmed(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

// stat follows symbolic links, so a link to a file passes, while a directory, a device or a path
// that cannot be reached does not.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

QLineEdit* MakeEdit(const char* objectName, const char* placeholder) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromUtf8(objectName));
    edit->setPlaceholderText(QString::fromUtf8(placeholder));
    return edit;
}

}  // namespace

// For adding: m_original stays empty, which selects the title in Build and makes Edit report a
// blank password as no password.
CSourceEditDlg::CSourceEditDlg(StreamKind kind, Save save, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_save(std::move(save)) {
    Build();
}

// For editing: the kind is derived from the stored address, and a copy of the entry is kept so
// that its user and password can be consulted later. Build has to run before Fill, which writes
// into the fields it creates.
CSourceEditDlg::CSourceEditDlg(const ConfiguredSource& source, const std::string& settingsPath,
                               Save save, QWidget* parent)
    : QDialog(parent),
      m_kind(KindOfSource(source.source)),
      m_save(std::move(save)),
      m_settingsPath(settingsPath),
      m_original(source) {
    Build();
    Fill(source);
}

CSourceEditDlg::~CSourceEditDlg() = default;

// Network sources get address, user and password fields, files get an address with a browse
// button, and the test pattern gets only a name.
void CSourceEditDlg::Build() {
    setWindowTitle(Title(m_kind, !m_original));
    m_tester = new SourceTester(this);
    connect(m_tester, &SourceTester::finished, this, &CSourceEditDlg::ShowTestResult);
    // A test under way ends with the dialog, however it is closed.
    connect(this, &QDialog::finished, m_tester, &SourceTester::Cancel);

    auto* form = new QFormLayout;
    m_name = MakeEdit(
        "name", m_kind == StreamKind::kFile ? "可不填，默认显示文件名" : "可不填，默认显示地址");
    if (m_kind == StreamKind::kTestPattern) {
        m_name->setPlaceholderText(QString::fromStdString(DefaultSourceName("testpattern")));
    }
    form->addRow(QStringLiteral("名称："), m_name);
    if (m_kind == StreamKind::kNetwork) {
        m_address = MakeEdit("address", "例如 rtsp://192.168.1.20:554/stream1");
        m_address->setToolTip(
            QStringLiteral("rtsp://、http://（MJPEG）、https:// 等 FFmpeg 能打开的地址"));
        form->addRow(QStringLiteral("地址："), m_address);
        m_user = MakeEdit("user", "可不填");
        form->addRow(QStringLiteral("用户名："), m_user);
        m_password = MakeEdit("password", "可不填");
        m_password->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("密码："), m_password);
        auto* note = new QLabel(QStringLiteral(
            "用户名和密码不写进地址，单独保存：有系统密钥环时存入密钥环，否则存入只有您能读取的 "
            "Warden.ini。"));
        note->setWordWrap(true);
        note->setEnabled(false);
        form->addRow(QString(), note);
        // Edited fields make an earlier result stale.
        for (QLineEdit* edit : {m_address, m_user, m_password}) {
            // textEdited fires for typing but not for setText, so filling the fields or moving
            // credentials out of the address does not cancel a test. ChooseFile sets its text by
            // code and therefore clears the result itself.
            connect(edit, &QLineEdit::textEdited, this, &CSourceEditDlg::ClearTestResult);
        }
        // Waits until the field is left or Enter is pressed, since splitting on each keystroke
        // would rewrite the address under the user's cursor.
        connect(m_address, &QLineEdit::editingFinished, this,
                &CSourceEditDlg::TakeCredentialsOutOfAddress);
    } else if (m_kind == StreamKind::kFile) {
        m_address = MakeEdit("address", "选择一个视频文件");
        m_browse = new QPushButton(QStringLiteral("浏览…"));
        m_browse->setObjectName(QStringLiteral("browse"));
        // Keeps Enter for the OK button; Qt would otherwise let a focused button of a dialog take
        // it.
        m_browse->setAutoDefault(false);
        connect(m_browse, &QPushButton::clicked, this, &CSourceEditDlg::ChooseFile);
        connect(m_address, &QLineEdit::textEdited, this, &CSourceEditDlg::ClearTestResult);
        auto* row = new QHBoxLayout;
        row->addWidget(m_address, 1);
        row->addWidget(m_browse);
        form->addRow(QStringLiteral("文件："), row);
    }

    m_test = new QPushButton(QStringLiteral("测试"));
    m_test->setObjectName(QStringLiteral("test"));
    m_test->setAutoDefault(false);
    m_test->setToolTip(QStringLiteral("试着打开它，显示第一幅画面"));
    connect(m_test, &QPushButton::clicked, this, &CSourceEditDlg::StartTest);
    m_testText = new QLabel;
    m_testText->setObjectName(QStringLiteral("testText"));
    m_testText->setWordWrap(true);
    m_testText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(m_test, 0, Qt::AlignTop);
    testRow->addWidget(m_testText, 1);

    m_picture = new QLabel(QStringLiteral("测试后在这里显示画面"));
    m_picture->setObjectName(QStringLiteral("picture"));
    m_picture->setFixedSize(kPictureWidth, kPictureHeight);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFrameShape(QFrame::StyledPanel);
    m_picture->setEnabled(false);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CSourceEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSourceEditDlg::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(testRow);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    layout->addWidget(buttons);
    // The dialog always takes the size its layout asks for, so shrinking the picture below also
    // shrinks the window.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_testText->setMinimumWidth(kPictureWidth);
    // Room for two lines, so a longer answer does not make the dialog jump.
    m_testText->setMinimumHeight(m_testText->fontMetrics()
                                     .boundingRect(QRect(0, 0, kPictureWidth, kPictureHeight),
                                                   Qt::TextWordWrap, QStringLiteral("测试\n测试"))
                                     .height());
    // On a small screen (or a large scale) the picture gives up height, so the buttons stay on it.
    const QSize room = platform::RoomOnScreen(this);
    // An empty room means that no limit is applied.
    const int excess = room.isEmpty() ? 0 : layout->sizeHint().height() - room.height();
    if (excess > 0) {
        // With a layout height of 700 and 600 available, the excess is 100, so the height becomes
        // 140 and the width 140 * 320 / 240 = 186. An excess of 200 would leave 40, which is
        // raised to 90, with a width of 120.
        const int height = std::max(kPictureHeight - excess, kSmallestPictureHeight);
        m_picture->setFixedSize(height * kPictureWidth / kPictureHeight, height);
    }
}

// Shows a stored entry in the fields. The password is not filled in; when the entry has a user
// name, the placeholder says that one is kept if the field stays blank.
void CSourceEditDlg::Fill(const ConfiguredSource& source) {
    m_name->setText(QString::fromStdString(source.name));
    // Null for the test pattern, which has no address to show.
    if (m_address != nullptr) {
        m_address->setText(QString::fromStdString(source.source));
    }
    if (m_user != nullptr) {
        m_user->setText(QString::fromStdString(source.user));
        if (!source.user.empty()) {
            m_password->setPlaceholderText(QStringLiteral("已保存，不更改请留空"));
        }
        // An address written by hand with its credentials in it gives them up here.
        TakeCredentialsOutOfAddress();
    }
}

// The test pattern has no address field, so its fixed address is returned before m_address would
// be dereferenced.
std::string CSourceEditDlg::Address() const {
    if (m_kind == StreamKind::kTestPattern) {
        return "testpattern";
    }
    return Trimmed(m_address);
}

void CSourceEditDlg::TakeCredentialsOutOfAddress() {
    if (m_kind != StreamKind::kNetwork) {
        return;
    }
    const AddressWithoutUser parts = SplitUserInfo(Address());
    if (!parts.hadUserInfo) {
        return;
    }
    m_address->setText(QString::fromStdString(parts.address));
    if (m_user->text().trimmed().isEmpty()) {
        m_user->setText(QString::fromStdString(parts.user));
    }
    if (m_password->text().isEmpty() && !parts.password.empty()) {
        m_password->setText(QString::fromStdString(parts.password));
    }
}

// Opens the chooser in the folder of the present file: "/videos/a.mp4" has its last slash at 7,
// which gives "/videos/". Cancelling leaves the address and the test result alone.
void CSourceEditDlg::ChooseFile() {
    std::string folder;
    const std::string current = ResolveSourcePath(m_settingsPath, Address());
    if (const size_t slash = current.rfind('/'); slash != std::string::npos) {
        folder = current.substr(0, slash + 1);
    }
    const auto chosen = platform::ChooseFileToOpen(this, {"选择视频文件", folder, kVideoFilter});
    if (!chosen) {
        return;
    }
    m_address->setText(QString::fromStdString(*chosen));
    ClearTestResult();
}

// Collects the fields for saving. The password has three states: a typed one, an empty one for
// none, and unset for keeping what is stored.
SourceEdit CSourceEditDlg::Edit() const {
    SourceEdit edit;
    edit.source = Address();
    edit.name = m_name->text().trimmed().toStdString();
    if (m_kind != StreamKind::kNetwork) {
        return edit;
    }
    edit.user = Trimmed(m_user);
    // Not trimmed, unlike the user name, because blanks at either end may belong to the password.
    const std::string typed = m_password->text().toStdString();
    if (!typed.empty()) {
        // Reached with a blank field and no earlier user name, so there is no stored password to
        // keep. When the entry had a user name the password stays unset.
        edit.password = typed;
    } else if (!m_original || m_original->user.empty()) {
        edit.password = std::string();
    }
    return edit;
}

// Returns the message for the first problem found, or an empty string when the input may be saved.
// It changes nothing, so credentials have to be taken out of the address beforehand.
std::string CSourceEditDlg::Problem() const {
    const std::string address = Address();
    // The sources are kept in an INI file, where a line break would end the value.
    if (address.find_first_of("\r\n") != std::string::npos) {
        return "地址中不能有换行。";
    }
    if (m_kind == StreamKind::kNetwork) {
        if (address.empty()) {
            return "请填写摄像头的地址。";
        }
        // Only the presence of a scheme is checked; whether the address can be opened is left to
        // the test.
        if (address.find("://") == std::string::npos) {
            return "请填写完整的地址，例如 rtsp://192.168.1.20:554/stream1 或 "
                   "http://192.168.1.20/video.mjpg。";
        }
        const std::string password = m_password->text().toStdString();
        if (password.find_first_of("\r\n") != std::string::npos) {
            return "密码中不能有换行。";
        }
        if (!password.empty() && Trimmed(m_user).empty()) {
            return "填写了密码时，请同时填写用户名。";
        }
    } else if (m_kind == StreamKind::kFile) {
        if (address.empty()) {
            return "请选择一个视频文件。";
        }
        // The path is resolved before the check, but the message names it as the user typed it.
        if (!IsRegularFile(ResolveSourcePath(m_settingsPath, address))) {
            return "找不到这个文件：" + address;
        }
    }
    return {};
}

// Nothing closes until the save function agrees: a validation problem or a failed save returns
// early with all fields as they were. Without a save function the dialog simply closes as
// accepted.
void CSourceEditDlg::accept() {
    TakeCredentialsOutOfAddress();
    if (const std::string problem = Problem(); !problem.empty()) {
        platform::ShowMessageBox(this, problem, {}, platform::kMbOk | platform::kMbIconWarning);
        return;
    }
    if (m_save && !m_save(Edit())) {
        return;
    }
    m_tester->Cancel();
    QDialog::accept();
}

// Tries the fields as they stand, without saving them and without the checks of Problem; only an
// empty address is refused here.
void CSourceEditDlg::StartTest() {
    TakeCredentialsOutOfAddress();
    StreamSourceEntry entry;
    entry.kind = m_kind;
    entry.source =
        m_kind == StreamKind::kFile ? ResolveSourcePath(m_settingsPath, Address()) : Address();
    if (entry.source.empty()) {
        m_testText->setText(QString::fromStdString(
            m_kind == StreamKind::kFile ? "请先选择一个视频文件。" : "请先填写摄像头的地址。"));
        return;
    }
    // Both stay empty unless the stored password is used, as a password typed now needs no lookup.
    std::string keyringAddress;
    std::string keyringUser;
    if (m_kind == StreamKind::kNetwork) {
        entry.user = Trimmed(m_user);
        entry.password = m_password->text().toStdString();
        // A blank field stands for the stored password, as it does when saving. The lookup uses
        // the original address and user name even if the fields have changed since.
        if (entry.password.empty() && m_original && !m_original->user.empty()) {
            // The password kept for the entry, wherever it is; the keyring knows it under the
            // address and user name it was saved with.
            entry.password = m_original->password;
            keyringAddress = m_original->source;
            keyringUser = m_original->user;
        }
    }
    // Has to come first: it cancels a running test, wipes the text and may enable the button
    // again, so running it after the next lines would undo them.
    ClearTestResult();
    m_testText->setText(QStringLiteral("正在测试……"));
    m_test->setEnabled(false);
    const qreal ratio = devicePixelRatioF();
    // Inside the frame drawn around the picture.
    const QSize box = m_picture->contentsRect().size();
    m_tester->Start(
        entry,
        cv::Size(static_cast<int>(box.width() * ratio), static_cast<int>(box.height() * ratio)),
        keyringAddress, keyringUser);
}

// Receives the outcome of a test. The button comes back on success and failure alike; on failure
// the placeholder that ClearTestResult put in the picture's place stays.
void CSourceEditDlg::ShowTestResult(const SourceProbeResult& result) {
    m_test->setEnabled(true);
    const bool ok = result.outcome == SourceProbeResult::Outcome::kPicture;
    m_testText->setText(QString::fromStdString(SourceTestText(result, m_kind)));
    m_testText->setStyleSheet(ok ? QString() : QStringLiteral("color: #a00000;"));
    if (!ok || result.picture.empty()) {
        return;
    }
    const cv::Mat& bgr = result.picture;
    // The QImage only borrows the matrix's pixels, and copy() detaches it before the result goes
    // away. The row stride is passed because matrix rows may be longer than width * 3 bytes.
    const QImage image(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step[0]),
                       QImage::Format_BGR888);
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    // Marks the pixels as device pixels, so 450 of them at a ratio of 1.5 take up 300 logical ones
    // instead of overflowing the label.
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    // A disabled label would draw the pixmap greyed out.
    m_picture->setEnabled(true);
    m_picture->setPixmap(pixmap);
}

// Returns the test area to its initial state, first stopping a test under way so that it cannot
// report on fields that have changed. The button is enabled here because StartTest had turned it
// off.
void CSourceEditDlg::ClearTestResult() {
    if (m_tester->Running()) {
        m_tester->Cancel();
        m_test->setEnabled(true);
    }
    m_testText->clear();
    m_testText->setStyleSheet(QString());
    m_picture->clear();
    m_picture->setText(QStringLiteral("测试后在这里显示画面"));
    m_picture->setEnabled(false);
}
