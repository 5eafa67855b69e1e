/*
 * Makes and checks password hashes through libsodium, each time after SecretsReady has started the
 * library.
 */
#include "web/PasswordHash.h"

#include <sodium.h>

#include <array>

#include "web/Secrets.h"

namespace web {

std::optional<std::string> HashPassword(std::string_view password) {
    if (!SecretsReady()) {
        return std::nullopt;
    }
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;
    }
    // Stops at the first zero byte, dropping the unused rest of the buffer.
    return std::string(out.data());
}

bool IsPasswordHash(const std::string& text) {
    return text.size() < crypto_pwhash_STRBYTES && text.rfind("$argon2id$", 0) == 0;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
    if (!SecretsReady() || !IsPasswordHash(hash)) {
        return false;
    }
    // The zero-filled array keeps its last byte as terminator, and IsPasswordHash has already
    // limited the length, so the copy never cuts a hash short.
    std::array<char, crypto_pwhash_STRBYTES> stored{};
    hash.copy(stored.data(), stored.size() - 1);
    return crypto_pwhash_str_verify(stored.data(), password.data(), password.size()) == 0;
}

}  // namespace web
