#pragma once

#include <string>

// The default save folder's name inside its parent, ending with '/'.
inline constexpr const char* kDefaultSaveFolderName = "监控录像/";
// The recordings database's file name.
inline constexpr const char* kRecordDbName = "video.db";
// An installation puts this file beside the program: it runs installed even where its user may
// write the program folder (the superuser, or an installation into the user's own folders).
inline constexpr const char* kInstalledMarker = "Warden.installed";
// The program's folder inside the user's configuration and data folders.
inline constexpr const char* kUserFolderName = "Warden";
// The command an installation puts on the search path.
inline constexpr const char* kLauncherName = "warden";

// Where the files the program writes live. A portable program (a build folder) keeps them
// beside itself; an installed one in the user's XDG folders. The files it only reads stay beside
// the program either way.
struct FileLocations {
    bool installed = false;
    // The folders of an installed program, each ending with '/'.
    std::string configDir;  // Warden.ini
    std::string dataDir;    // video.db
    std::string saveRoot;   // holds the default save folder
    // What a desktop entry runs to start this program; empty: its full path.
    std::string launcher;

    std::string ConfigFolder(const std::string& programDir) const {
        return installed ? configDir : programDir;
    }
    std::string DataFolder(const std::string& programDir) const {
        return installed ? dataDir : programDir;
    }
    std::string SaveRoot(const std::string& programDir) const {
        return installed ? saveRoot : programDir;
    }
};

// Whether the program in `programDir` (ending with '/') runs installed: its installation marked
// it so, or the user cannot write its folder.
bool IsInstalledProgram(const std::string& programDir);

// The folders of an installed program in `programDir`, from the environment as it is now: the
// settings in $XDG_CONFIG_HOME/Warden/, the database in $XDG_DATA_HOME/Warden/, the default save
// folder in the user's videos folder (xdg-user-dir VIDEOS, else ~/Videos when it exists, else
// the data folder).
FileLocations InstalledLocations(const std::string& programDir);

// The locations for the program in `programDir`; decided once at start-up.
FileLocations DecideFileLocations(const std::string& programDir);

// Makes the settings and database folders of an installed program; false (and logged) when one
// cannot be made. A portable program has nothing to make.
bool MakeLocationFolders(const FileLocations& locations);

// The command that starts the program in `programDir` from a desktop entry: the launcher's name
// when the search path finds it for this program, else the launcher's full path beside the
// installation, else nothing.
std::string LauncherCommand(const std::string& programDir);
