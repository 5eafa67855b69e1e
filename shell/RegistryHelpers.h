#pragma once

#include <cstdint>
#include <string>

#include "platform/RegistryStore.h"

// The registry roots the program knows. Each is kept in a file of its own: the current user's
// and the classes root in the user's configuration folder, the machine's in the first
// system-wide configuration folder (writable by administrators only).
enum class RegistryRoot { kClassesRoot, kCurrentUser, kLocalMachine };

inline constexpr RegistryRoot HKEY_CLASSES_ROOT = RegistryRoot::kClassesRoot;
inline constexpr RegistryRoot HKEY_CURRENT_USER = RegistryRoot::kCurrentUser;
inline constexpr RegistryRoot HKEY_LOCAL_MACHINE = RegistryRoot::kLocalMachine;

using platform::kRegAccessDenied;
using platform::kRegInvalidData;
using platform::kRegNotFound;
using platform::kRegSuccess;

// The file that holds the root, from the environment at the time of the call.
std::string RegistryFilePath(RegistryRoot root);

// Reads a DWORD value. kRegNotFound when the key or the value does not exist; kRegInvalidData
// when the value is not a DWORD. `value` changes only on success.
int RegReadDword(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                 uint32_t& value);

// Sets a DWORD value. With `create` 1 a missing key is created; with any other flag a missing
// key gives kRegNotFound.
int RegWriteDword(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                  uint32_t value, int create);

// Reads the key's default (unnamed) string value into `out` and returns the status of opening
// the key. A default value that is missing, not a string or longer than the classic 259 bytes
// yields an empty `out`.
int RegReadDefaultString(RegistryRoot root, const std::string& subKey, std::string& out);

// Sets a string value; the empty name is the key's default value. Used by the program's own
// tests and tools; the system itself only reads strings.
int RegWriteString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                   const std::string& text, int create);
