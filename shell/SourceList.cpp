#include "shell/SourceList.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>

#include "platform/IniFile.h"
#include "platform/SecretStore.h"
#include "platform/Text.h"
#include "shell/Settings.h"
#include "shell/ShellLog.h"

namespace {

constexpr const char* kSection = "sources";
constexpr const char* kFields[] = {"source", "name", "user", "password"};
constexpr const char* kKeyringSchema = "io.github.warden.SourcePassword";

std::string Key(const char* field, size_t index) {
    return field + std::to_string(index);
}

platform::SecretKey KeyringKey(const std::string& address, const std::string& user) {
    return {kKeyringSchema, {{"address", address}, {"user", user}}};
}

// The index of a [sources] key such as "name12", or none for any other key.
std::optional<size_t> IndexOfKey(const std::string& key) {
    for (const char* field : kFields) {
        const std::string_view prefix(field);
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string digits = key.substr(prefix.size());
        if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) {
                return std::isdigit(c) != 0;
            })) {
            continue;
        }
        return static_cast<size_t>(std::stoul(digits));
    }
    return std::nullopt;
}

// Whether the value reads back from the file as it was written.
bool SurvivesTheFile(const std::string& value) {
    return value.find_first_of("\r\n") == std::string::npos &&
           platform::TrimWhitespace(value).size() == value.size();
}

std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return std::string(platform::TrimWhitespace(text));
}

bool UsedBy(const std::vector<ConfiguredSource>& list, const std::string& address,
            const std::string& user) {
    return std::any_of(list.begin(), list.end(), [&](const ConfiguredSource& s) {
        return s.source == address && s.user == user;
    });
}

void ForgetUnused(const std::vector<ConfiguredSource>& list, const std::string& address,
                  const std::string& user) {
    if (!user.empty() && !UsedBy(list, address, user)) {
        platform::ClearSecret(KeyringKey(address, user), kKeyringTimeout);
    }
}

// The whole list into the file at once, in order at the end of its section: every key of the
// list is written anew, so no stale name or password attaches itself to another source, while
// comments and other lines stay where they are.
bool WriteSourceList(const std::string& iniPath, const std::vector<ConfiguredSource>& list) {
    const bool holdsPassword = std::any_of(
        list.begin(), list.end(), [](const ConfiguredSource& s) { return !s.password.empty(); });
    const auto edit = [list](std::string_view original) -> std::optional<std::string> {
        std::string text(original);
        for (const std::string& key : platform::ini::ParseSection(text, kSection).Keys()) {
            if (IndexOfKey(key)) {
                text = platform::ini::RemoveValue(text, kSection, key);
            }
        }
        for (size_t i = 0; i < list.size(); ++i) {
            const ConfiguredSource& s = list[i];
            const std::string* values[] = {&s.source, &s.name, &s.user, &s.password};
            for (size_t f = 0; f < std::size(kFields); ++f) {
                if (values[f]->empty()) {
                    continue;
                }
                auto updated =
                    platform::ini::SetValue(text, kSection, Key(kFields[f], i), *values[f]);
                if (!updated) {
                    return std::nullopt;
                }
                text = std::move(*updated);
            }
        }
        return text;
    };
    SettingsChange change;
    change.Edit(kSection, edit)
        .Access(holdsPassword ? platform::FileAccess::kOwnerOnly : platform::FileAccess::kAsBefore);
    const bool written = WriteIniChange(iniPath, change);
    if (!written) {
        qCWarning(lcShell) << "cannot write the sources to" << iniPath.c_str();
    }
    return written;
}

// Adds (no index) or changes an entry, placing its password in the keyring or the file.
SourceSaved Save(const std::string& iniPath, std::optional<size_t> index, const SourceEdit& edit) {
    SourceSaved saved;
    std::vector<ConfiguredSource> list = ReadSourceList(iniPath);
    if ((index && *index >= list.size()) || edit.source.empty() || !SurvivesTheFile(edit.source)) {
        return saved;
    }
    const ConfiguredSource old = index ? list[*index] : ConfiguredSource{};
    ConfiguredSource next{edit.source, OneLine(edit.name), OneLine(edit.user), {}};
    const bool sameKey = index && old.source == next.source && old.user == next.user;

    // The password to place anew, if any: a new one, or the old one when it must move.
    std::optional<std::string> password = edit.password;
    if (!password && !old.password.empty()) {
        password = old.password;
    } else if (!password && index && !sameKey && !old.user.empty()) {
        const auto moved = KeyringSourcePassword(old.source, old.user);
        password = moved.value_or(std::string());
    }
    if (next.user.empty()) {
        password = password ? std::optional<std::string>(std::string()) : std::nullopt;
    }

    saved.place = PasswordPlace::kUnchanged;
    bool storedInKeyring = false;
    if (password && !password->empty()) {
        const auto stored = platform::StoreSecret(
            KeyringKey(next.source, next.user),
            "Warden: " + (next.name.empty() ? next.source : next.name), *password, kKeyringTimeout);
        if (stored == platform::SecretOutcome::kDone) {
            storedInKeyring = true;
            saved.place = PasswordPlace::kKeyring;
        } else if (SurvivesTheFile(*password)) {
            next.password = *password;
            saved.place = PasswordPlace::kSettingsFile;
            qCInfo(lcShell) << "no unlocked keyring answered: a source's password is kept in"
                            << iniPath.c_str() << "(readable by its owner alone)";
        } else {
            qCWarning(lcShell) << "a source's password cannot be kept: no keyring answered, and"
                                  " the settings file cannot hold it as typed";
            saved.passwordUnkeepable = true;
            return saved;
        }
    } else if (password) {
        saved.place = PasswordPlace::kNone;
    }

    std::vector<ConfiguredSource> updated = list;
    if (index) {
        updated[*index] = next;
    } else {
        updated.push_back(next);
    }
    if (!WriteSourceList(iniPath, updated)) {
        if (storedInKeyring && !UsedBy(list, next.source, next.user)) {
            platform::ClearSecret(KeyringKey(next.source, next.user), kKeyringTimeout);
        }
        return saved;
    }
    saved.ok = true;
    if (index && !sameKey) {
        ForgetUnused(updated, old.source, old.user);
    }
    if (saved.place == PasswordPlace::kNone || (saved.place == PasswordPlace::kSettingsFile)) {
        // A password taken away, or kept in the file now: the keyring's copy would only linger.
        std::vector<ConfiguredSource> others = updated;
        others.erase(others.begin() +
                     static_cast<std::ptrdiff_t>(index.value_or(others.size() - 1)));
        ForgetUnused(others, next.source, next.user);
    }
    return saved;
}

}  // namespace

std::vector<ConfiguredSource> ReadSourceList(const std::string& iniPath) {
    std::vector<ConfiguredSource> list;
    if (iniPath.empty()) {
        return list;
    }
    // One read of the file for all keys: a long list must not cost a read per key.
    const platform::ini::SectionValues section = SettingsSection(iniPath, kSection);
    const auto read = [&](const char* field, size_t i) {
        const auto value = section.Find(Key(field, i));
        return std::string(platform::Utf8Prefix(value ? *value : std::string(), kIniValueMax));
    };
    for (size_t i = 0;; ++i) {
        if (!section.Find(Key("source", i))) {
            break;
        }
        ConfiguredSource s;
        s.source = read("source", i);
        s.name = read("name", i);
        s.user = read("user", i);
        s.password = read("password", i);
        list.push_back(std::move(s));
    }
    return list;
}

std::string ResolveSourcePath(const std::string& iniPath, const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    const size_t slash = iniPath.rfind('/');
    return slash == std::string::npos ? path : iniPath.substr(0, slash + 1) + path;
}

SourceSaved AddSource(const std::string& iniPath, const SourceEdit& edit) {
    return Save(iniPath, std::nullopt, edit);
}

SourceSaved ChangeSource(const std::string& iniPath, size_t index, const SourceEdit& edit) {
    return Save(iniPath, index, edit);
}

bool RemoveSource(const std::string& iniPath, size_t index) {
    std::vector<ConfiguredSource> list = ReadSourceList(iniPath);
    if (index >= list.size()) {
        return false;
    }
    const ConfiguredSource removed = list[index];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    if (!WriteSourceList(iniPath, list)) {
        return false;
    }
    ForgetUnused(list, removed.source, removed.user);
    return true;
}

std::optional<std::string> KeyringSourcePassword(const std::string& address,
                                                 const std::string& user) {
    const platform::SecretLookup found =
        platform::LookupSecret(KeyringKey(address, user), kKeyringTimeout);
    if (found.outcome != platform::SecretOutcome::kDone) {
        return std::nullopt;
    }
    return found.secret;
}
