#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace web {

// Starts libsodium once; false when it cannot (no source of randomness). Every other function
// here calls it.
bool SecretsReady();

// `bytes` random bytes from the system's generator, in URL-safe base64 without padding.
std::string RandomToken(std::size_t bytes);

// Compares two secrets in time that does not depend on where they differ (their keyed digests
// are compared), so neither their content nor their length leaks through timing.
bool SameSecret(std::string_view a, std::string_view b);

// A hex digest of a secret, for keeping it as a key without keeping the secret itself.
std::string SecretDigest(std::string_view secret);

}  // namespace web
