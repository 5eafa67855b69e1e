#include "update/UpdateAddresses.h"

#include <mutex>

#include "shell/Globals.h"
#include "shell/Settings.h"
#include "shell/WebAddress.h"
#include "update/UpdateLog.h"

namespace {

std::string AddressFromSettings(const std::string& iniPath, const char* key, const char* builtIn) {
    const auto found = SettingsSection(iniPath, "update").Find(key);
    const std::string value = found ? *found : std::string();
    if (value.empty()) {
        return builtIn;
    }
    if (!IsWebAddress(value)) {
        qCWarning(lcUpdate) << "[update]" << key
                            << "in the settings file is not an http or https address; using"
                            << LoggableAddress(builtIn);
        return builtIn;
    }
    return value;
}

}  // namespace

std::string UpdateDocumentAddress(const std::string& iniPath) {
    return AddressFromSettings(iniPath, "url", WARDEN_UPDATE_URL);
}

std::string ConfiguredHelpAddress(const std::string& iniPath) {
    return AddressFromSettings(iniPath, "help", WARDEN_HELP_URL);
}

void UseHelpAddressFromSettings(const std::string& iniPath) {
    std::string help = ConfiguredHelpAddress(iniPath);
    std::lock_guard lock(g_updateMutex);
    g_strHelpUrl = std::move(help);
}
