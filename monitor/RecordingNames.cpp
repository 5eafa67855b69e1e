#include "monitor/RecordingNames.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "monitor/MonitorLog.h"

std::string DayFolderPath(const std::string& savePath, platform::WallTime start) {
    return savePath + platform::FormatLocalTime(start, "%Y%m%d") + "/";
}

void MakeDayFolder(const std::string& dayFolder) {
    if (::mkdir(dayFolder.c_str(), 0755) != 0 && errno != EEXIST) {
        qCWarning(lcMonitor) << "cannot create the day folder" << dayFolder.c_str() << ":"
                             << std::strerror(errno);
    }
}

std::string RecordingFilePath(const std::string& dayFolder, platform::WallTime start, int nDevice) {
    return dayFolder + platform::FormatLocalTime(start, "%H%M%S") + " #" +
           std::to_string(nDevice + 1) + ".avi";
}

std::string PhotoFilePath(const std::string& savePath, platform::WallTime taken, int nDevice) {
    return savePath + "[" + platform::FormatLocalTime(taken, "%Y%m%d%H%M%S") + "]#" +
           std::to_string(nDevice + 1) + ".jpg";
}
