#include "shell/RegistryHelpers.h"

#include "platform/XdgDirs.h"

namespace {

// Sub-folder of a configuration folder that holds the store files.
constexpr const char* kStoreFolder = "/Warden/registry/";

// A default string is read through a buffer of this many bytes, terminator included.
constexpr size_t kDefaultStringBuffer = 260;

platform::RegistryStore StoreOf(RegistryRoot root) {
    return platform::RegistryStore(RegistryFilePath(root));
}

}  // namespace

std::string RegistryFilePath(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::kClassesRoot:
            return platform::XdgConfigHome() + kStoreFolder + "HKEY_CLASSES_ROOT";
        case RegistryRoot::kCurrentUser:
            return platform::XdgConfigHome() + kStoreFolder + "HKEY_CURRENT_USER";
        case RegistryRoot::kLocalMachine:
            return platform::XdgConfigDirs().front() + kStoreFolder + "HKEY_LOCAL_MACHINE";
    }
    return {};
}

int RegReadDword(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                 uint32_t& value) {
    const auto lookup = StoreOf(root).Read(subKey, valueName);
    if (lookup.keyStatus != kRegSuccess) {
        return lookup.keyStatus;
    }
    if (!lookup.value) {
        return kRegNotFound;
    }
    if (lookup.value->type != platform::registry::Value::Type::kDword) {
        return kRegInvalidData;
    }
    value = lookup.value->dword;
    return kRegSuccess;
}

int RegWriteDword(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                  uint32_t value, int create) {
    platform::registry::Value v;
    v.name = valueName;
    v.type = platform::registry::Value::Type::kDword;
    v.dword = value;
    return StoreOf(root).Write(subKey, std::move(v), create == 1);
}

int RegReadDefaultString(RegistryRoot root, const std::string& subKey, std::string& out) {
    const auto lookup = StoreOf(root).Read(subKey, std::string());
    if (lookup.keyStatus != kRegSuccess) {
        return lookup.keyStatus;
    }
    out.clear();
    if (lookup.value && lookup.value->type == platform::registry::Value::Type::kString &&
        lookup.value->text.size() < kDefaultStringBuffer) {
        out = lookup.value->text;
    }
    return kRegSuccess;
}

int RegWriteString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                   const std::string& text, int create) {
    platform::registry::Value v;
    v.name = valueName;
    v.type = platform::registry::Value::Type::kString;
    v.text = text;
    return StoreOf(root).Write(subKey, std::move(v), create == 1);
}
