#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Where a secret lives in the desktop's keyring (any Secret Service: GNOME Keyring, KWallet,
// KeePassXC, ...): a schema name and string attributes that find it again.
struct SecretKey {
    std::string schema;
    std::vector<std::pair<std::string, std::string>> attributes;
};

enum class SecretOutcome {
    kDone,         // stored, found or cleared
    kNotFound,     // the keyring answered and holds no such unlocked item
    kUnavailable,  // no session bus, no Secret Service, a locked or missing default keyring, or
                   // no answer within the time-out
};

// Every call below gives up after its time-out and never asks the user anything: a locked
// keyring is left locked (no unlock prompt). Without a session bus (no DBUS_SESSION_BUS_ADDRESS
// and no $XDG_RUNTIME_DIR/bus) nothing is tried, so no bus is ever started on the program's
// behalf. A bus that goes away never ends the program.

// Stores the secret in the default keyring when it exists and is unlocked, replacing an item
// with the same attributes. The label is what keyring managers show.
SecretOutcome StoreSecret(const SecretKey& key, const std::string& label, const std::string& secret,
                          std::chrono::milliseconds timeout);

struct SecretLookup {
    SecretOutcome outcome = SecretOutcome::kUnavailable;
    std::string secret;  // when kDone
};

// The secret of an unlocked item with these attributes.
SecretLookup LookupSecret(const SecretKey& key, std::chrono::milliseconds timeout);

// Removes the unlocked items with these attributes; kNotFound when there were none.
SecretOutcome ClearSecret(const SecretKey& key, std::chrono::milliseconds timeout);

}  // namespace platform
