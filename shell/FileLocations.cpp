#include "shell/FileLocations.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/FolderAccess.h"
#include "platform/ProgramDir.h"
#include "platform/XdgDirs.h"
#include "shell/ShellLog.h"

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string VideosFolder(const std::string& dataDir) {
    if (const auto videos = platform::XdgUserDir("VIDEOS")) {
        return WithSlash(*videos);
    }
    const std::string home = WithSlash(platform::HomeFolder()) + "Videos";
    return IsFolder(home) ? home + "/" : dataDir;
}

// True when `candidate` is this very program, through whatever links.
bool RunsThisProgram(const std::string& candidate, const std::string& program) {
    const std::string real = platform::RealPath(candidate);
    return !real.empty() && real == program && ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

bool IsInstalledProgram(const std::string& programDir) {
    return IsRegularFile(programDir + kInstalledMarker) || !platform::CanWriteFolder(programDir);
}

FileLocations InstalledLocations(const std::string& programDir) {
    FileLocations locations;
    locations.installed = true;
    locations.configDir = platform::XdgConfigHome() + "/" + kUserFolderName + "/";
    locations.dataDir = platform::XdgDataHome() + "/" + kUserFolderName + "/";
    locations.saveRoot = VideosFolder(locations.dataDir);
    locations.launcher = LauncherCommand(programDir);
    return locations;
}

FileLocations DecideFileLocations(const std::string& programDir) {
    return IsInstalledProgram(programDir) ? InstalledLocations(programDir) : FileLocations{};
}

bool MakeLocationFolders(const FileLocations& locations) {
    if (!locations.installed) {
        return true;
    }
    bool made = true;
    for (const std::string& folder : {locations.configDir, locations.dataDir}) {
        if (!platform::MakeFolders(folder)) {
            qCWarning(lcShell) << "cannot make the folder" << folder.c_str();
            made = false;
        }
    }
    return made;
}

std::string LauncherCommand(const std::string& programDir) {
    const std::string program = platform::RealPath(platform::ExecutablePath());
    if (program.empty()) {
        return {};
    }
    if (const char* path = std::getenv("PATH")) {
        const std::string list(path);
        size_t start = 0;
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            if (colon == std::string::npos) {
                colon = list.size();
            }
            const std::string dir = list.substr(start, colon - start);
            // Only the first launcher the search path finds is the one a desktop would start.
            if (!dir.empty() && dir[0] == '/' && IsRegularFile(dir + "/" + kLauncherName)) {
                if (RunsThisProgram(dir + "/" + kLauncherName, program)) {
                    return kLauncherName;
                }
                break;
            }
            start = colon + 1;
        }
    }
    // <prefix>/lib/warden/ beside <prefix>/bin/.
    const std::string beside =
        std::filesystem::path(programDir + "../../bin/" + kLauncherName).lexically_normal();
    return RunsThisProgram(beside, program) ? beside : std::string();
}
