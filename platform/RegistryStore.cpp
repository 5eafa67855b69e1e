/*
 * Works from the file on every call and keeps no parsed copy in memory, so a read sees what the
 * last write left. A read parses the whole file and looks up one value; a write parses it, changes
 * one value and serialises everything again.
 */
#include "platform/RegistryStore.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/AtomicFile.h"

namespace platform {

namespace {

// Serialises read-modify-write cycles of all stores in this process.
std::mutex& WriteMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

RegistryStore::RegistryStore(std::string filePath) : m_path(std::move(filePath)) {}

registry::Hive RegistryStore::Load() const {
    std::string text;
    if (!ReadWholeFile(m_path, text)) {
        return {};
    }
    return registry::Parse(text).value_or(registry::Hive{});
}

RegistryStore::Lookup RegistryStore::Read(const std::string& keyPath,
                                          const std::string& valueName) const {
    const registry::Hive hive = Load();
    Lookup result;
    if (!hive.Exists(keyPath)) {
        return result;
    }
    result.keyStatus = kRegSuccess;
    // Exists may hold where Find gives null: with only "A\B" stored, "A" reports success but
    // carries no value.
    if (const registry::Key* key = hive.Find(keyPath)) {
        if (const registry::Value* value = key->Find(valueName)) {
            result.value = *value;
        }
    }
    return result;
}

int RegistryStore::Write(const std::string& keyPath, registry::Value value, bool create) {
    // Taken before Load, so that two writers cannot start from the same contents and the later one
    // drop the earlier one's change.
    std::lock_guard lock(WriteMutex());
    registry::Hive hive = Load();
    if (!create && !hive.Exists(keyPath)) {
        return kRegNotFound;
    }
    hive.Create(keyPath).Set(std::move(value));

    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    if (!folder.empty()) {
        // The error_code overload keeps a failure from throwing; the status returned depends on
        // the file replacement below.
        std::filesystem::create_directories(folder, ec);
    }
    if (!ReplaceFileAtomically(m_path, registry::Serialize(hive))) {
        return kRegAccessDenied;
    }
    return kRegSuccess;
}

}  // namespace platform
