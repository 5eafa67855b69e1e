/*
 * Builds the address a source is opened with, preferring the entry's own password and otherwise
 * asking the one lookup registered for the whole process.
 */
#include "camera/SourceCredentials.h"

#include "platform/Seam.h"

namespace {

platform::Seam<std::optional<std::string>(const std::string&, const std::string&)>& Lookup() {
    static platform::Seam<std::optional<std::string>(const std::string&, const std::string&)> seam;
    return seam;
}

}  // namespace

void SetSourcePasswordLookup(SourcePasswordLookup lookup) {
    Lookup().Set(std::move(lookup));
}

std::string OpeningAddress(const StreamSourceEntry& entry) {
    if (entry.kind != StreamKind::kNetwork || entry.user.empty()) {
        return entry.source;
    }
    std::string password = entry.password;
    if (password.empty()) {
        if (const auto lookup = Lookup().Get()) {
            // A lookup that finds nothing leaves the password empty; the user name is still joined
            // in.
            password = lookup(entry.source, entry.user).value_or(std::string());
        }
    }
    return WithUserInfo(entry.source, entry.user, password);
}
