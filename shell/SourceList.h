#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The stream sources of the settings file, section [sources]: keys source0, source1, ... up to
// the first missing one, each with its optional name<n>, user<n> and password<n>. A password is
// kept in the desktop's keyring when a Secret Service runs with an unlocked default keyring;
// otherwise it is written as password<n>, and the file is then made readable by its owner alone.

// One entry as the file holds it.
struct ConfiguredSource {
    std::string source;    // as written: a file path (maybe relative), an address or "testpattern"
    std::string name;      // empty: the source's default name
    std::string user;      // user name of a network source, kept apart from the address
    std::string password;  // only when the file holds it
};

std::vector<ConfiguredSource> ReadSourceList(const std::string& iniPath);

// A file source's path as it opens: a relative one lies beside the settings file.
std::string ResolveSourcePath(const std::string& iniPath, const std::string& path);

// What the user entered for a source. The address must hold no user information.
struct SourceEdit {
    std::string source;
    std::string name;
    std::string user;
    std::optional<std::string> password;  // none: the password stays as it is
};

enum class PasswordPlace {
    kNone,          // the source has no password
    kUnchanged,     // it stays where it was
    kKeyring,       // stored in the desktop's keyring
    kSettingsFile,  // written into the settings file (readable by its owner alone)
};

struct SourceSaved {
    bool ok = false;
    PasswordPlace place = PasswordPlace::kNone;
    // Not saved because no keyring took the password and the file cannot hold it as typed.
    bool passwordUnkeepable = false;
};

// Each call reads the list as the file holds it now, changes it and writes it back in one
// atomic replace of the file, the list kept contiguous: a new source comes last, a removed one
// moves those after it up by one. A name with line breaks has them turned into blanks. Fails,
// writing nothing, when the address has a line break, the file cannot be written, or a password
// that must go into the file would not read back as it is (a line break, or blanks at its ends).
SourceSaved AddSource(const std::string& iniPath, const SourceEdit& edit);
SourceSaved ChangeSource(const std::string& iniPath, size_t index, const SourceEdit& edit);
// A password in the keyring that no other source uses is removed with it.
bool RemoveSource(const std::string& iniPath, size_t index);

// The password the keyring holds for this address and user name, if a keyring answers within a
// few seconds. For the opening of a source.
std::optional<std::string> KeyringSourcePassword(const std::string& address,
                                                 const std::string& user);

// How long one question to the keyring may take.
inline constexpr std::chrono::milliseconds kKeyringTimeout{3000};
