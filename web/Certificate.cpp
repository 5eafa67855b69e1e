#include "web/Certificate.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/AtomicFile.h"

namespace web {

namespace {

constexpr size_t kMaxPemBytes = 1 << 20;
constexpr time_t kTenYears = time_t{10} * 365 * 24 * 3600;

struct CrtDeleter {
    void operator()(gnutls_x509_crt_t crt) const { gnutls_x509_crt_deinit(crt); }
};
struct KeyDeleter {
    void operator()(gnutls_x509_privkey_t key) const { gnutls_x509_privkey_deinit(key); }
};
struct CredentialsDeleter {
    void operator()(gnutls_certificate_credentials_t c) const {
        gnutls_certificate_free_credentials(c);
    }
};
using Crt = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CrtDeleter>;
using Key = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, KeyDeleter>;
using Credentials =
    std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>, CredentialsDeleter>;

// A block of memory GnuTLS handed out.
struct Datum {
    gnutls_datum_t d{nullptr, 0};
    ~Datum() { gnutls_free(d.data); }
    std::string Text() const { return std::string(reinterpret_cast<const char*>(d.data), d.size); }
};

gnutls_datum_t View(const std::string& text) {
    return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
            static_cast<unsigned>(text.size())};
}

std::string HostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name.data();
}

// The machine's own addresses now (a browser on another machine names the station by one), the
// loopback ones first; link-local IPv6 addresses are left out.
std::vector<std::string> OwnAddresses() {
    std::vector<std::string> addresses = {std::string("\x7f\0\0\x01", 4),
                                          std::string(15, '\0') + '\x01'};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return addresses;
    }
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    for (const ifaddrs* a = list; a != nullptr && addresses.size() < 16; a = a->ifa_next) {
        std::string raw;
        if (a->ifa_addr == nullptr) {
            continue;
        }
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            raw.assign(reinterpret_cast<const char*>(&in->sin_addr), 4);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr)) {
                continue;
            }
            raw.assign(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
        }
        if (!raw.empty() && std::find(addresses.begin(), addresses.end(), raw) == addresses.end()) {
            addresses.push_back(raw);
        }
    }
    return addresses;
}

bool Failed(int status, const char* what, std::string& error) {
    if (status >= 0) {
        return false;
    }
    error = std::string(what) + ": " + gnutls_strerror(status);
    return true;
}

std::optional<std::string> MakePair(std::string& keyPem, std::string& error) {
    gnutls_x509_privkey_t rawKey = nullptr;
    if (Failed(gnutls_x509_privkey_init(&rawKey), "key", error)) {
        return std::nullopt;
    }
    Key key(rawKey);
    if (Failed(gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA,
                                            GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
               "key generation", error)) {
        return std::nullopt;
    }
    gnutls_x509_crt_t rawCrt = nullptr;
    if (Failed(gnutls_x509_crt_init(&rawCrt), "certificate", error)) {
        return std::nullopt;
    }
    Crt crt(rawCrt);
    const std::string host = HostName();
    const std::string commonName = "Warden " + host;
    std::array<unsigned char, 16> serial{};
    gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size());
    serial[0] &= 0x7F;  // a positive number
    const time_t now = std::time(nullptr);
    const bool ok =
        !Failed(gnutls_x509_crt_set_version(crt.get(), 3), "version", error) &&
        !Failed(gnutls_x509_crt_set_serial(crt.get(), serial.data(), serial.size()), "serial",
                error) &&
        !Failed(gnutls_x509_crt_set_activation_time(crt.get(), now - 24 * 3600), "time", error) &&
        !Failed(gnutls_x509_crt_set_expiration_time(crt.get(), now + kTenYears), "time", error) &&
        !Failed(gnutls_x509_crt_set_dn_by_oid(crt.get(), GNUTLS_OID_X520_COMMON_NAME, 0,
                                              commonName.data(),
                                              static_cast<unsigned>(commonName.size())),
                "name", error) &&
        !Failed(gnutls_x509_crt_set_subject_alt_name(crt.get(), GNUTLS_SAN_DNSNAME, host.data(),
                                                     static_cast<unsigned>(host.size()),
                                                     GNUTLS_FSAN_APPEND),
                "name", error) &&
        !Failed(gnutls_x509_crt_set_subject_alt_name(crt.get(), GNUTLS_SAN_DNSNAME, "localhost", 9,
                                                     GNUTLS_FSAN_APPEND),
                "name", error) &&
        !Failed(gnutls_x509_crt_set_basic_constraints(crt.get(), 0, -1), "constraints", error) &&
        !Failed(gnutls_x509_crt_set_key_usage(crt.get(), GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage",
                error) &&
        !Failed(gnutls_x509_crt_set_key_purpose_oid(crt.get(), GNUTLS_KP_TLS_WWW_SERVER, 0),
                "key purpose", error) &&
        !Failed(gnutls_x509_crt_set_key(crt.get(), key.get()), "key", error);
    if (!ok) {
        return std::nullopt;
    }
    for (const std::string& address : OwnAddresses()) {
        if (Failed(gnutls_x509_crt_set_subject_alt_name(
                       crt.get(), GNUTLS_SAN_IPADDRESS, address.data(),
                       static_cast<unsigned>(address.size()), GNUTLS_FSAN_APPEND),
                   "address", error)) {
            return std::nullopt;
        }
    }
    if (Failed(gnutls_x509_crt_sign2(crt.get(), crt.get(), key.get(), GNUTLS_DIG_SHA256, 0),
               "signature", error)) {
        return std::nullopt;
    }
    Datum certOut;
    Datum keyOut;
    if (Failed(gnutls_x509_crt_export2(crt.get(), GNUTLS_X509_FMT_PEM, &certOut.d), "export",
               error) ||
        Failed(gnutls_x509_privkey_export2(key.get(), GNUTLS_X509_FMT_PEM, &keyOut.d), "export",
               error)) {
        return std::nullopt;
    }
    keyPem = keyOut.Text();
    gnutls_memset(keyOut.d.data, 0, keyOut.d.size);
    return certOut.Text();
}

}  // namespace

bool MakeSelfSignedCertificate(const std::string& certPath, const std::string& keyPath,
                               std::string& error) {
    std::string keyPem;
    const std::optional<std::string> certPem = MakePair(keyPem, error);
    if (!certPem) {
        return false;
    }
    // The key first: a certificate without its key would be of no use.
    if (!platform::ReplaceFileAtomically(keyPath, keyPem, platform::FileAccess::kOwnerOnly)) {
        error = "cannot write " + keyPath;
        return false;
    }
    if (!platform::ReplaceFileAtomically(certPath, *certPem)) {
        error = "cannot write " + certPath;
        return false;
    }
    return true;
}

std::optional<TlsMaterial> LoadTlsMaterial(const std::string& certPath, const std::string& keyPath,
                                           std::string& error) {
    TlsMaterial material;
    if (!platform::ReadWholeFile(certPath, material.certificatePem, kMaxPemBytes)) {
        error = "cannot read the certificate " + certPath;
        return std::nullopt;
    }
    if (!platform::ReadWholeFile(keyPath, material.keyPem, kMaxPemBytes)) {
        error = "cannot read the key " + keyPath;
        return std::nullopt;
    }
    gnutls_certificate_credentials_t raw = nullptr;
    if (Failed(gnutls_certificate_allocate_credentials(&raw), "credentials", error)) {
        return std::nullopt;
    }
    Credentials credentials(raw);
    const gnutls_datum_t cert = View(material.certificatePem);
    const gnutls_datum_t key = View(material.keyPem);
    // Refuses a key that does not belong to the certificate.
    if (Failed(gnutls_certificate_set_x509_key_mem2(credentials.get(), &cert, &key,
                                                    GNUTLS_X509_FMT_PEM, nullptr, 0),
               "certificate and key", error)) {
        return std::nullopt;
    }
    return material;
}

std::optional<std::string> CertificateFingerprint(const std::string& certificatePem) {
    gnutls_x509_crt_t raw = nullptr;
    if (gnutls_x509_crt_init(&raw) < 0) {
        return std::nullopt;
    }
    Crt crt(raw);
    const gnutls_datum_t pem = View(certificatePem);
    if (gnutls_x509_crt_import(crt.get(), &pem, GNUTLS_X509_FMT_PEM) < 0) {
        return std::nullopt;
    }
    std::array<unsigned char, 32> digest{};
    size_t size = digest.size();
    if (gnutls_x509_crt_get_fingerprint(crt.get(), GNUTLS_DIG_SHA256, digest.data(), &size) < 0 ||
        size != digest.size()) {
        return std::nullopt;
    }
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += hex;
    }
    return text;
}

std::optional<std::string> CertificateFileFingerprint(const std::string& certPath) {
    std::string pem;
    if (!platform::ReadWholeFile(certPath, pem, kMaxPemBytes)) {
        return std::nullopt;
    }
    return CertificateFingerprint(pem);
}

}  // namespace web
