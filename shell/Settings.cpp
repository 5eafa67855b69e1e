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

bool IsSettingsFile(const std::string& file) {
    return !file.empty() && file == g_settings.m_strIniPath;
}

// The integer fields, in the order Save writes them, with the defaults Load gives.
struct IntField {
    const char* section;
    const char* key;
    int def;
    void (*store)(CAppSettings&, int);
    int (*load)(const CAppSettings&);
};

#define WARDEN_FIELD(f) \
    [](CAppSettings& s, int v) { s.f = v; }, [](const CAppSettings& s) -> int { return s.f; }

const IntField kIntFields[] = {
    {"main", "useskin", 1, WARDEN_FIELD(m_nUseSkin)},
    {"main", "fps", 8, WARDEN_FIELD(m_nFps)},
    {"main", "row", 0, WARDEN_FIELD(m_nRows)},
    {"main", "col", 0, WARDEN_FIELD(m_nCols)},
    {"main", "ssdevdlg", 1, WARDEN_FIELD(m_nShowDevDlg)},
    // The capture loop prints the label when the key is absent; the dialog must show it so.
    {"main", "tmlabel", 1, WARDEN_FIELD(m_nTimeLabel)},
    {"main", "topmost", 0, WARDEN_FIELD(m_nTopmost)},
    {"window", "top", 0, WARDEN_FIELD(m_nWinTop)},
    {"window", "left", 0, WARDEN_FIELD(m_nWinLeft)},
    {"window", "right", 0, WARDEN_FIELD(m_nWinRight)},
    {"window", "bottom", 0, WARDEN_FIELD(m_nWinBottom)},
    {"auto", "run", 0, WARDEN_FIELD(m_nAutoRun)},
    {"auto", "hide", 0, WARDEN_FIELD(m_nAutoHide)},
    {"auto", "record", 0, WARDEN_FIELD(m_nAutoRecord)},
    {"detect", "face", 1, WARDEN_FIELD(m_nFaceDetect)},
    {"main", "rinterval", 1, WARDEN_FIELD(m_nSegmentHours)},
};

#undef WARDEN_FIELD

}  // namespace

CAppSettings::CAppSettings() {
    SeedRandom();
    m_strAppDir = GetAppDir();
    m_nAutoRun = 0;
    m_nAutoHide = 0;
    m_nAutoRecord = 0;
    m_nFaceDetect = 1;
}

CAppSettings::~CAppSettings() = default;

CAppSettings::CAppSettings(const CAppSettings& other) {
    CopyValues(other);
}

CAppSettings& CAppSettings::operator=(const CAppSettings& other) {
    if (this != &other) {
        // The values given up are written first, to the file they were meant for.
        Flush();
        CopyValues(other);
    }
    return *this;
}

void CAppSettings::CopyValues(const CAppSettings& other) {
    m_strAppDir = other.m_strAppDir;
    m_strIniPath = other.m_strIniPath;
    m_strSavePath = other.m_strSavePath;
    for (const IntField& field : kIntFields) {
        field.store(*this, field.load(other));
    }
    m_locations = other.m_locations;
    m_nIniUnwritable = other.m_nIniUnwritable;
    m_onIniUnwritable = other.m_onIniUnwritable;
    std::string text;
    std::optional<std::string> textPath;
    {
        std::lock_guard lock(other.m_textMutex);
        text = other.m_text;
        textPath = other.m_textPath;
    }
    std::lock_guard lock(m_textMutex);
    m_text = std::move(text);
    m_textPath = std::move(textPath);
}

void CAppSettings::Load() {
    m_strIniPath = m_locations.ConfigFolder(m_strAppDir) + kSettingsStem + ".ini";
    Reload();
}

void CAppSettings::Reload() {
    Flush();  // the file as this object left it
    {
        std::lock_guard lock(m_textMutex);
        m_textPath.reset();
        Text();
    }
    TakeFields(nullptr);
}

const std::string& CAppSettings::Text() const {
    // Read once; only a file named anew after Load (as tests do) is read at its first question.
    if (m_textPath != m_strIniPath) {
        m_textPath = m_strIniPath;
        if (!platform::ReadWholeFile(m_strIniPath, m_text, platform::ini::kMaxFileBytes)) {
            m_text.clear();
        }
    }
    return m_text;
}

// Fields follow the text: all of them, or those a change touched.
void CAppSettings::TakeFields(const SettingsChange* only) {
    if (only == nullptr || only->Touches("main", "savepath")) {
        // An installed program's folder takes no recordings: its default is the default save
        // folder.
        const std::string saveDefault =
            m_locations.installed ? m_locations.saveRoot + kDefaultSaveFolderName : m_strAppDir;
        m_strSavePath = String("main", "savepath", saveDefault.c_str());
    }
    for (const IntField& field : kIntFields) {
        if (only == nullptr || only->Touches(field.section, field.key)) {
            field.store(*this, Int(field.section, field.key, field.def));
        }
    }
}

std::string CAppSettings::UsableSaveFolder() {
    // Without the key the object holds the program folder, which is not where recordings go.
    const std::string set = Has("main", "savepath") ? m_strSavePath : std::string();
    struct stat st {};
    if (!set.empty() && ::stat(set.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return set;
    }
    const std::string folder = GetDefaultSaveFolder();
    Change(SettingsChange().Set("main", "savepath", folder));
    return folder;
}

int CAppSettings::Int(const char* section, const char* key, int def) const {
    std::lock_guard lock(m_textMutex);
    const auto value = platform::ini::FindValue(Text(), section, key);
    return value ? platform::ini::ParseProfileInt(*value) : def;
}

std::string CAppSettings::String(const char* section, const char* key, const char* def) const {
    std::optional<std::string> value;
    {
        std::lock_guard lock(m_textMutex);
        value = platform::ini::FindValue(Text(), section, key);
    }
    return CutValue(value ? *value : std::string(def ? def : ""));
}

bool CAppSettings::Has(const char* section, const char* key) const {
    std::lock_guard lock(m_textMutex);
    return platform::ini::FindValue(Text(), section, key).has_value();
}

platform::ini::SectionValues CAppSettings::Section(const char* section) const {
    std::lock_guard lock(m_textMutex);
    return platform::ini::ParseSection(Text(), section);
}

bool CAppSettings::Change(const SettingsChange& change, Write when) {
    if (change.Empty()) {
        return true;
    }
    {
        std::lock_guard lock(m_textMutex);
        if (auto changed = change.ApplyTo(Text())) {
            m_text = std::move(*changed);
        }
    }
    TakeFields(&change);
    // The file gets the same steps over its own text, so lines edited by hand meanwhile stay.
    const SettingsWriter::Ticket written = m_writer->Post(
        [this, path = m_strIniPath, change, settingsFile = IsSettingsFile(m_strIniPath)] {
            return WriteFile(path, change, settingsFile);
        },
        when == Write::kNow);
    std::vector<std::pair<int, Listener>> listeners;
    {
        std::lock_guard lock(m_listenerMutex);
        listeners = m_listeners;
    }
    for (const auto& [id, listener] : listeners) {
        listener(change);
    }
    return when == Write::kLater || m_writer->Wait(written);
}

bool CAppSettings::Flush() {
    if (m_writer->Flush(SettingsWriter::kCloseLimit)) {
        return true;
    }
    qCWarning(lcShell) << "the settings file" << m_strIniPath.c_str() << "was not written within"
                       << SettingsWriter::kCloseLimit.count() << "ms";
    return false;
}

int CAppSettings::Listen(Listener listener) {
    std::lock_guard lock(m_listenerMutex);
    const int id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void CAppSettings::Unlisten(int id) {
    std::lock_guard lock(m_listenerMutex);
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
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

namespace {

// A reader of the settings file sees every change made before, written or not yet.
const std::string& Settled(const std::string& file) {
    if (IsSettingsFile(file)) {
        g_settings.Flush();
    }
    return file;
}

// The value is left out of the log: it may be an address with a password. A settings file that
// refuses changes is reported once, not at every change it drops.
bool Written(bool ok, const std::string& file, const std::string& what, bool settingsFile) {
    if (ok) {
        return ok;
    }
    if (!settingsFile) {
        qCWarning(lcShell).nospace() << "cannot write " << what.c_str() << " to " << file.c_str();
    } else if (g_settings.m_nIniUnwritable.exchange(1) == 0) {
        qCWarning(lcShell).nospace() << "cannot write the settings file " << file.c_str() << " ("
                                     << what.c_str() << "): changes are not saved";
        if (g_settings.m_onIniUnwritable) {
            g_settings.m_onIniUnwritable(file);
        }
    } else {
        qCDebug(lcShell).nospace()
            << "settings file still not writable: " << what.c_str() << " dropped";
    }
    return ok;
}

bool EditIniFile(const std::string& file, const SettingsChange& change, bool settingsFile) {
    const bool ok = platform::ini::EditFile(
        file, [&](std::string_view text) { return change.ApplyTo(text); }, change.FileAccess());
    return Written(ok, file, change.Describe(), settingsFile);
}

// One key as a single write sets it: a value that cannot be one line refuses the write.
SettingsChange OneKey(const char* section, const char* key, std::string value) {
    SettingsChange change;
    change.Edit(
        section,
        [section = std::string(section), key = std::string(key), value = std::move(value)](
            std::string_view text) { return platform::ini::SetValue(text, section, key, value); },
        key);
    return change;
}

}  // namespace

bool CAppSettings::WriteFile(const std::string& path, const SettingsChange& change,
                             bool settingsFile) {
    return EditIniFile(path, change, settingsFile);
}

int ReadIniInt(const std::string& file, const char* section, const char* key, int def) {
    const auto value = platform::ini::ReadValue(Settled(file), section, key);
    return value ? platform::ini::ParseProfileInt(*value) : def;
}

std::string ReadIniString(const std::string& file, const char* section, const char* key,
                          const char* def) {
    auto value = platform::ini::ReadValue(Settled(file), section, key);
    if (!value) {
        return CutValue(def ? std::string(def) : std::string());
    }
    return CutValue(*value);
}

bool WriteIniChange(const std::string& file, const SettingsChange& change) {
    if (IsSettingsFile(file)) {
        return g_settings.Change(change, CAppSettings::Write::kNow);
    }
    return EditIniFile(file, change, false);
}

bool WriteIniInt(const std::string& file, const char* section, const char* key, int value) {
    return WriteIniChange(file, OneKey(section, key, std::to_string(value)));
}

bool WriteIniString(const std::string& file, const char* section, const char* key,
                    const std::string& value) {
    return WriteIniChange(file, OneKey(section, key, value));
}

platform::ini::SectionValues SettingsSection(const std::string& file, const char* section) {
    if (IsSettingsFile(file)) {
        return g_settings.Section(section);
    }
    return platform::ini::ReadSection(file, section);
}

CIniSection::CIniSection(const std::string& file, const char* section)
    : m_values(platform::ini::ReadSection(Settled(file), section)) {}

bool CIniSection::Has(const std::string& key) const {
    return m_values.Find(key).has_value();
}

std::string CIniSection::ReadString(const std::string& key, const char* def) const {
    const auto value = m_values.Find(key);
    return CutValue(value ? *value : std::string(def ? def : ""));
}

void CAppSettings::Save() {
    SettingsChange change;
    change.Set("main", "savepath", m_strSavePath);
    for (const IntField& field : kIntFields) {
        change.Set(field.section, field.key, field.load(*this));
    }
    // One replacement of the file for all of them: each write is forced to the disk.
    Change(change, Write::kNow);
}
