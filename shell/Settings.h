#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "shell/FileLocations.h"
#include "shell/SettingsChange.h"
#include "shell/SettingsWriter.h"
#include "shell/SharedInt.h"

// Stem of the settings file kept beside the program.
inline constexpr const char* kSettingsStem = "Warden";

// Longest value a string read returns, in bytes.
inline constexpr size_t kIniValueMax = 519;

// Every lasting setting of the program; one instance, g_settings, filled by Load at start-up.
// The file is read once: every later answer comes from the object, and every change goes
// through Change, which updates the object at once, has the file written behind every earlier
// change on a writer thread of its own and tells the listeners.
class CAppSettings {
  public:
    CAppSettings();
    ~CAppSettings();
    // A copy takes the values; the writer and the listeners stay with each object. An object
    // given other values writes what it still has to first.
    CAppSettings(const CAppSettings& other);
    CAppSettings& operator=(const CAppSettings& other);

    // Decides the file's path and reads it.
    void Load();
    // Reads the file at m_strIniPath again, as Load does.
    void Reload();
    // Every field into the file at once; returns when the file holds them.
    void Save();

    // The save folder to record into now: main/savepath while it names a folder; otherwise
    // (not set, gone, or not a folder) the default save folder, created, which then becomes the
    // setting. Used by the window's start-up and by every start of monitoring.
    std::string UsableSaveFolder();

    // Answers from the file as it was read and changed since; any thread.
    int Int(const char* section, const char* key, int def) const;
    // At most kIniValueMax bytes, cut on a character boundary; a null default reads as empty.
    std::string String(const char* section, const char* key, const char* def) const;
    bool Has(const char* section, const char* key) const;
    platform::ini::SectionValues Section(const char* section) const;

    enum class Write {
        kLater,  // queued behind earlier changes; the caller goes on at once
        kNow,    // the caller waits until the file holds it (or refused it)
    };
    // The one way to change settings. False only when kNow found the file refusing the change.
    bool Change(const SettingsChange& change, Write when = Write::kLater);
    // Returns true once every change made so far is in the file (or refused); false, logged,
    // when the disk did not answer within a few seconds.
    bool Flush();

    using Listener = std::function<void(const SettingsChange&)>;
    // Told on the thread that made each change, after the object holds it.
    int Listen(Listener listener);
    void Unlisten(int id);

    std::string m_strAppDir;
    std::string m_strIniPath;
    std::string m_strSavePath;
    int m_nUseSkin = 0;
    int m_nFps = 0;
    int m_nTopmost = 0;
    int m_nWinTop = 0;
    int m_nWinLeft = 0;
    int m_nWinRight = 0;
    int m_nWinBottom = 0;
    int m_nRows = 0;
    int m_nCols = 0;
    int m_nShowDevDlg = 0;
    // Read by the capture thread when a run starts.
    SharedInt m_nTimeLabel = 0;
    int m_nAutoRun = 0;
    int m_nAutoHide = 0;
    int m_nAutoRecord = 0;
    // Read by the capture thread at every frame while the options dialog may change it.
    SharedInt m_nFaceDetect = 0;
    int m_nSegmentHours = 0;

    // Where the settings file, the database and the default save folder live; decided at
    // start-up, before Load.
    FileLocations m_locations;
    // Set by the first change the settings file refused.
    SharedInt m_nIniUnwritable = 0;
    // Told, on the thread that wrote, the first time the settings file refuses a change.
    std::function<void(const std::string& file)> m_onIniUnwritable;

  private:
    void CopyValues(const CAppSettings& other);
    void TakeFields(const SettingsChange* only);
    bool WriteFile(const std::string& path, const SettingsChange& change, bool settingsFile);

    // The file's text as read and changed since; guarded by m_textMutex.
    const std::string& Text() const;

    mutable std::mutex m_textMutex;
    mutable std::string m_text;
    mutable std::optional<std::string> m_textPath;  // the file m_text was read from
    std::mutex m_listenerMutex;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListener = 1;
    std::unique_ptr<SettingsWriter> m_writer = std::make_unique<SettingsWriter>();
};

extern CAppSettings g_settings;

// Program directory, ending with '/'.
std::string GetAppDir();

// Seeds the C library's generator with the current time in seconds.
void SeedRandom();

// The default save folder, created when missing; ends with '/'. Beside a portable program, in
// the user's videos folder for an installed one.
std::string GetDefaultSaveFolder();

// The free functions below work on any INI file as it is on disk. Given the settings file,
// reads first wait for the changes still being written, and writes go through Change.
int ReadIniInt(const std::string& file, const char* section, const char* key, int def);
// At most kIniValueMax bytes, cut on a character boundary; a null default reads as empty.
std::string ReadIniString(const std::string& file, const char* section, const char* key,
                          const char* def);
bool WriteIniInt(const std::string& file, const char* section, const char* key, int value);
bool WriteIniString(const std::string& file, const char* section, const char* key,
                    const std::string& value);
// Several keys of a file in one replacement: through g_settings when it is the settings file.
bool WriteIniChange(const std::string& file, const SettingsChange& change);
// One section of a file: from g_settings when it is the settings file, else read from disk.
platform::ini::SectionValues SettingsSection(const std::string& file, const char* section);

// One section of the settings file read at once, for readers of many keys: the answers
// ReadIniString gives, with the file read a single time.
class CIniSection {
  public:
    CIniSection(const std::string& file, const char* section);
    explicit CIniSection(platform::ini::SectionValues values) : m_values(std::move(values)) {}

    bool Has(const std::string& key) const;
    std::string ReadString(const std::string& key, const char* def) const;

  private:
    platform::ini::SectionValues m_values;
};
