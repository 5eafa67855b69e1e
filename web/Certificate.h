#pragma once

#include <optional>
#include <string>

namespace web {

// A certificate and its private key, both in PEM.
struct TlsMaterial {
    std::string certificatePem;
    std::string keyPem;
};

// Makes a self-signed certificate naming this machine (its host name, localhost, the loopback
// addresses and the addresses it has now) with a new ECDSA P-256 key, valid for ten years, and
// writes it to `certPath` and the key to `keyPath`, readable by the user alone. False with the
// reason.
bool MakeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               std::string& error);

// Reads a certificate and its key and checks that they belong together. None with the reason.
std::optional<TlsMaterial> LoadTlsMaterial(const std::string& certPath, const std::string& keyPath,
                                           std::string& error);

// The SHA-256 fingerprint of a PEM certificate as browsers show it ("AB:CD:..."); none when
// the text holds no certificate.
std::optional<std::string> CertificateFingerprint(const std::string& certificatePem);
// The same, read from a file.
std::optional<std::string> CertificateFileFingerprint(const std::string& certPath);

}  // namespace web
