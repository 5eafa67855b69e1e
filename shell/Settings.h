#pragma once

#include <functional>
#include <string>

#include "platform/IniFile.h"
#include "shell/FileLocations.h"
#include "shell/SharedInt.h"

// Stem of the settings file kept beside the program.
inline constexpr const char* kSettingsStem = "Warden";

// Longest value a string read returns, in bytes.
inline constexpr size_t kIniValueMax = 519;

// Every lasting setting of the program; one instance, g_settings, filled by Load at start-up.
class CAppSettings {
  public:
    CAppSettings();

    void Load();
    void Save();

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
    int m_nTimeLabel = 0;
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
};

extern CAppSettings g_settings;

// Program directory, ending with '/'.
std::string GetAppDir();

// Seeds the C library's generator with the current time in seconds.
void SeedRandom();

// The default save folder, created when missing; ends with '/'. Beside a portable program, in
// the user's videos folder for an installed one.
std::string GetDefaultSaveFolder();

int ReadIniInt(const std::string& file, const char* section, const char* key, int def);
// At most kIniValueMax bytes, cut on a character boundary; a null default reads as empty.
std::string ReadIniString(const std::string& file, const char* section, const char* key,
                          const char* def);
bool WriteIniInt(const std::string& file, const char* section, const char* key, int value);
bool WriteIniString(const std::string& file, const char* section, const char* key,
                    const std::string& value);

// One section of the settings file read at once, for readers of many keys: the answers
// ReadIniString gives, with the file read a single time.
class CIniSection {
  public:
    CIniSection(const std::string& file, const char* section);

    bool Has(const std::string& key) const;
    std::string ReadString(const std::string& key, const char* def) const;

  private:
    platform::ini::SectionValues m_values;
};
