#include "shell/Settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "platform/FolderAccess.h"
#include "platform/IniFile.h"
#include "platform/ProgramDir.h"
#include "platform/Text.h"
#include "shell/ShellLog.h"

CAppSettings g_settings;

namespace {

// Keeps a cut value valid UTF-8: never ends inside a multi-byte character.
std::string CutValue(const std::string& value) {
    return std::string(platform::Utf8Prefix(value, kIniValueMax));
}

}  // namespace

CAppSettings::CAppSettings() {
    SeedRandom();
    m_strAppDir = GetAppDir();
    m_nAutoRun = 0;
    m_nAutoHide = 0;
    m_nAutoRecord = 0;
    m_nFaceDetect = 1;
}

void CAppSettings::Load() {
    m_strIniPath = m_locations.ConfigFolder(m_strAppDir) + kSettingsStem + ".ini";
    // An installed program's folder takes no recordings: its default is the default save folder.
    const std::string saveDefault =
        m_locations.installed ? m_locations.saveRoot + kDefaultSaveFolderName : m_strAppDir;
    m_strSavePath = ReadIniString(m_strIniPath, "main", "savepath", saveDefault.c_str());
    const std::string& f = m_strIniPath;
    m_nUseSkin = ReadIniInt(f, "main", "useskin", 1);
    m_nFps = ReadIniInt(f, "main", "fps", 8);
    m_nRows = ReadIniInt(f, "main", "row", 0);
    m_nCols = ReadIniInt(f, "main", "col", 0);
    m_nShowDevDlg = ReadIniInt(f, "main", "ssdevdlg", 1);
    // The capture loop prints the label when the key is absent; the dialog must show it so.
    m_nTimeLabel = ReadIniInt(f, "main", "tmlabel", 1);
    m_nTopmost = ReadIniInt(f, "main", "topmost", 0);
    m_nWinTop = ReadIniInt(f, "window", "top", 0);
    m_nWinLeft = ReadIniInt(f, "window", "left", 0);
    m_nWinRight = ReadIniInt(f, "window", "right", 0);
    m_nWinBottom = ReadIniInt(f, "window", "bottom", 0);
    m_nAutoRun = ReadIniInt(f, "auto", "run", 0);
    m_nAutoHide = ReadIniInt(f, "auto", "hide", 0);
    m_nAutoRecord = ReadIniInt(f, "auto", "record", 0);
    m_nFaceDetect = ReadIniInt(f, "detect", "face", 1);
    m_nSegmentHours = ReadIniInt(f, "main", "rinterval", 1);
}

std::string GetAppDir() {
    return platform::ProgramDirectory();
}

void SeedRandom() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

std::string GetDefaultSaveFolder() {
    const FileLocations& locations = g_settings.m_locations;
    const std::string path = locations.SaveRoot(GetAppDir()) + kDefaultSaveFolderName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // The program folder exists; a user's videos or data folder may not yet.
        if (locations.installed) {
            platform::MakeFolders(path);
        } else {
            ::mkdir(path.c_str(), 0755);
        }
    }
    return path;
}

int ReadIniInt(const std::string& file, const char* section, const char* key, int def) {
    const auto value = platform::ini::ReadValue(file, section, key);
    return value ? platform::ini::ParseProfileInt(*value) : def;
}

std::string ReadIniString(const std::string& file, const char* section, const char* key,
                          const char* def) {
    auto value = platform::ini::ReadValue(file, section, key);
    if (!value) {
        return CutValue(def ? std::string(def) : std::string());
    }
    return CutValue(*value);
}

namespace {

// The value is left out of the log: it may be an address with a password. A settings file that
// refuses changes is reported once, not at every change it drops.
bool Written(bool ok, const std::string& file, const char* section, const char* key) {
    if (ok) {
        return ok;
    }
    if (file != g_settings.m_strIniPath) {
        qCWarning(lcShell).nospace()
            << "cannot write [" << section << "] " << key << " to " << file.c_str();
    } else if (g_settings.m_nIniUnwritable.exchange(1) == 0) {
        qCWarning(lcShell).nospace() << "cannot write the settings file " << file.c_str() << " (["
                                     << section << "] " << key << "): changes are not saved";
        if (g_settings.m_onIniUnwritable) {
            g_settings.m_onIniUnwritable(file);
        }
    } else {
        qCDebug(lcShell).nospace()
            << "settings file still not writable: [" << section << "] " << key << " dropped";
    }
    return ok;
}

}  // namespace

bool WriteIniInt(const std::string& file, const char* section, const char* key, int value) {
    return Written(platform::ini::WriteValue(file, section, key, std::to_string(value)), file,
                   section, key);
}

bool WriteIniString(const std::string& file, const char* section, const char* key,
                    const std::string& value) {
    return Written(platform::ini::WriteValue(file, section, key, value), file, section, key);
}

CIniSection::CIniSection(const std::string& file, const char* section)
    : m_values(platform::ini::ReadSection(file, section)) {}

bool CIniSection::Has(const std::string& key) const {
    return m_values.Find(key).has_value();
}

std::string CIniSection::ReadString(const std::string& key, const char* def) const {
    const auto value = m_values.Find(key);
    return CutValue(value ? *value : std::string(def ? def : ""));
}

void CAppSettings::Save() {
    struct Entry {
        const char* section;
        const char* key;
        std::string value;
    };
    const Entry entries[] = {
        {"main", "savepath", m_strSavePath},
        {"main", "useskin", std::to_string(m_nUseSkin)},
        {"main", "fps", std::to_string(m_nFps)},
        {"main", "row", std::to_string(m_nRows)},
        {"main", "col", std::to_string(m_nCols)},
        {"main", "ssdevdlg", std::to_string(m_nShowDevDlg)},
        {"main", "tmlabel", std::to_string(m_nTimeLabel)},
        {"main", "topmost", std::to_string(m_nTopmost)},
        {"window", "top", std::to_string(m_nWinTop)},
        {"window", "left", std::to_string(m_nWinLeft)},
        {"window", "right", std::to_string(m_nWinRight)},
        {"window", "bottom", std::to_string(m_nWinBottom)},
        {"auto", "run", std::to_string(m_nAutoRun)},
        {"auto", "hide", std::to_string(m_nAutoHide)},
        {"auto", "record", std::to_string(m_nAutoRecord)},
        {"detect", "face", std::to_string(m_nFaceDetect)},
        {"main", "rinterval", std::to_string(m_nSegmentHours)},
    };
    // One replacement of the file for all of them: each write is forced to the disk.
    const bool ok = platform::ini::EditFile(
        m_strIniPath, [&](std::string_view text) -> std::optional<std::string> {
            std::string edited(text);
            for (const Entry& entry : entries) {
                // A value that cannot be one line is left out, as a single write leaves it.
                if (auto next =
                        platform::ini::SetValue(edited, entry.section, entry.key, entry.value)) {
                    edited = std::move(*next);
                }
            }
            return edited;
        });
    Written(ok, m_strIniPath, "main", "savepath");
}
