/*
 * Wraps libsodium's random numbers and keyed digests for tokens and secrets. SameSecret and
 * SecretDigest both go through KeyedDigest, whose key is drawn at random on first use and kept in
 * memory until the process ends.
 */
#include "web/Secrets.h"

#include <sodium.h>

#include <array>
#include <mutex>
#include <vector>

namespace web {

namespace {

// A key of this run for comparing secrets through their digests.
const std::array<unsigned char, crypto_generichash_KEYBYTES>& CompareKey() {
    // Initialised once even when threads race for it. A digest is therefore comparable only within
    // the same run.
    static const auto key = [] {
        std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    return key;
}

std::array<unsigned char, 32> KeyedDigest(std::string_view text) {
    std::array<unsigned char, 32> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), CompareKey().data(), CompareKey().size());
    return out;
}

}  // namespace

bool SecretsReady() {
    // sodium_init returns 1 when the library was already started, which counts as success.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string RandomToken(std::size_t bytes) {
    if (!SecretsReady()) {
        return {};
    }
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // The length includes the final zero byte: 32 bytes need 44 characters here, and the resize
    // below leaves 43.
    std::string text(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                     '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(raw.data(), raw.size());
    text.resize(text.find('\0'));
    return text;
}

bool SameSecret(std::string_view a, std::string_view b) {
    if (!SecretsReady()) {
        return false;
    }
    // Both digests are 32 bytes, so secrets of different lengths can be compared over a fixed
    // size.
    const auto da = KeyedDigest(a);
    const auto db = KeyedDigest(b);
    return sodium_memcmp(da.data(), db.data(), da.size()) == 0;
}

std::string SecretDigest(std::string_view secret) {
    if (!SecretsReady()) {
        return {};
    }
    const auto digest = KeyedDigest(secret);
    // 64 digits and the zero byte sodium_bin2hex writes, which pop_back removes.
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

}  // namespace web
