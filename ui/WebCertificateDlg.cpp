#include "ui/WebCertificateDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/MessageBox.h"
#include "web/Certificate.h"
#include "web/WebSettings.h"

CWebCertificateDlg::CWebCertificateDlg(bool tls, const std::string& certFile,
                                       const std::string& keyFile, const std::string& iniPath,
                                       QWidget* parent)
    : QDialog(parent), m_iniPath(iniPath), m_tls(tls), m_certFile(certFile), m_keyFile(keyFile) {
    setWindowTitle(QStringLiteral("远程查看证书"));
    auto* layout = new QVBoxLayout(this);
    m_tlsCheck = new QCheckBox(QStringLiteral("使用 TLS 加密（HTTPS，建议）"), this);
    m_tlsCheck->setChecked(tls);
    layout->addWidget(m_tlsCheck);
    auto* warning = new QLabel(
        QStringLiteral("不加密时，密码和画面在网络上以明文传送，脚本也不能用用户名和密码登录。"),
        this);
    warning->setWordWrap(true);
    layout->addWidget(warning);

    auto* files = new QGridLayout;
    m_certEdit = new QLineEdit(QString::fromStdString(certFile), this);
    m_keyEdit = new QLineEdit(QString::fromStdString(keyFile), this);
    m_certEdit->setPlaceholderText(QStringLiteral("自动生成的自签名证书"));
    m_keyEdit->setPlaceholderText(QStringLiteral("自动生成的私钥"));
    auto* certBrowse = new QPushButton(QStringLiteral("..."), this);
    auto* keyBrowse = new QPushButton(QStringLiteral("..."), this);
    for (QPushButton* browse : {certBrowse, keyBrowse}) {
        browse->setAutoDefault(false);
        browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 4);
    }
    files->addWidget(new QLabel(QStringLiteral("证书文件："), this), 0, 0);
    files->addWidget(m_certEdit, 0, 1);
    files->addWidget(certBrowse, 0, 2);
    files->addWidget(new QLabel(QStringLiteral("私钥文件："), this), 1, 0);
    files->addWidget(m_keyEdit, 1, 1);
    files->addWidget(keyBrowse, 1, 2);
    files->setColumnMinimumWidth(1, fontMetrics().averageCharWidth() * 40);
    layout->addLayout(files);
    auto* note = new QLabel(
        QStringLiteral("两项都留空时，使用第一次启用时在设置文件旁生成的自签名证书。自己的私钥"
                       "文件应只有本用户可读（0600）。"),
        this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_tlsCheck, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    connect(certBrowse, &QPushButton::clicked, this,
            [this] { Browse(m_certEdit, QStringLiteral("选择证书文件")); });
    connect(keyBrowse, &QPushButton::clicked, this,
            [this] { Browse(m_keyEdit, QStringLiteral("选择私钥文件")); });
    UpdateEnabled();
}

void CWebCertificateDlg::UpdateEnabled() {
    const bool on = m_tlsCheck->isChecked();
    m_certEdit->setEnabled(on);
    m_keyEdit->setEnabled(on);
}

void CWebCertificateDlg::Browse(QLineEdit* edit, const QString& title) {
    const QString chosen = QFileDialog::getOpenFileName(
        this, title, edit->text(), QStringLiteral("PEM (*.pem *.crt *.key);;所有文件 (*)"));
    if (!chosen.isEmpty()) {
        edit->setText(chosen);
    }
}

void CWebCertificateDlg::accept() {
    const std::string cert = m_certEdit->text().trimmed().toStdString();
    const std::string key = m_keyEdit->text().trimmed().toStdString();
    if (m_tlsCheck->isChecked() && cert.empty() != key.empty()) {
        platform::ShowMessageBox(this, "请同时指定证书文件和私钥文件，或都留空。", {},
                                 platform::kMbOk | platform::kMbIconWarning);
        return;
    }
    if (m_tlsCheck->isChecked() && !cert.empty()) {
        web::WebSettings named;
        named.certFile = cert;
        named.keyFile = key;
        std::string error;
        if (!web::LoadTlsMaterial(named.CertificatePath(m_iniPath), named.KeyPath(m_iniPath),
                                  error)) {
            platform::ShowMessageBox(this, "证书或私钥无法使用：" + error, {},
                                     platform::kMbOk | platform::kMbIconWarning);
            return;
        }
    }
    m_tls = m_tlsCheck->isChecked();
    m_certFile = cert;
    m_keyFile = key;
    QDialog::accept();
}
