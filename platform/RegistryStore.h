#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/RegistryText.h"

namespace platform {

// Status codes of registry access, numbered as the Windows error codes they stand for.
inline constexpr int kRegSuccess = 0;
inline constexpr int kRegNotFound = 2;
inline constexpr int kRegAccessDenied = 5;
inline constexpr int kRegInvalidData = 13;

// One registry root kept in one file. A file that is missing or not well formed holds no keys;
// the next write replaces it with a clean one. Every write replaces the file atomically.
// Safe to use from any thread.
class RegistryStore {
  public:
    explicit RegistryStore(std::string filePath);

    struct Lookup {
        int keyStatus = kRegNotFound;  // kRegSuccess when the key exists
        std::optional<registry::Value> value;
    };
    Lookup Read(const std::string& keyPath, const std::string& valueName) const;

    // Sets a value; with `create` a missing key is created, otherwise it is kRegNotFound.
    // kRegAccessDenied when the file cannot be written.
    int Write(const std::string& keyPath, registry::Value value, bool create);

    const std::string& FilePath() const { return m_path; }

  private:
    registry::Hive Load() const;

    std::string m_path;
};

}  // namespace platform
