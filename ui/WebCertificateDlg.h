#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLineEdit;

// Chooses how the web page encrypts: TLS on or off, and the user's own certificate and key
// instead of the self-signed pair made at the first start. OK checks that a named pair belongs
// together before it takes it.
class CWebCertificateDlg : public QDialog {
    Q_OBJECT

  public:
    CWebCertificateDlg(bool tls, const std::string& certFile, const std::string& keyFile,
                       const std::string& iniPath, QWidget* parent);

    bool Tls() const { return m_tls; }
    const std::string& CertFile() const { return m_certFile; }
    const std::string& KeyFile() const { return m_keyFile; }

    void accept() override;

  private:
    void Browse(QLineEdit* edit, const QString& title);
    void UpdateEnabled();

    const std::string m_iniPath;
    bool m_tls;
    std::string m_certFile;
    std::string m_keyFile;
    QCheckBox* m_tlsCheck = nullptr;
    QLineEdit* m_certEdit = nullptr;
    QLineEdit* m_keyEdit = nullptr;
};
