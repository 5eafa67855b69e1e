#pragma once

#include <string>

#include "platform/Clock.h"

// The day folder of a segment: the save folder followed directly by the date ("%Y%m%d") and '/'.
// A save folder typed without its trailing '/' gets the date glued to its last name.
std::string DayFolderPath(const std::string& savePath, platform::WallTime start);
// Creates a day folder when missing; a failure is logged, and the recording that needs the folder
// reports its own failure to open.
void MakeDayFolder(const std::string& dayFolder);

// A camera's recording of the segment: "<day folder><%H%M%S> #<device + 1>.avi".
std::string RecordingFilePath(const std::string& dayFolder, platform::WallTime start, int nDevice);

// A camera's photo, straight in the save folder: "<save folder>[<%Y%m%d%H%M%S>]#<device + 1>.jpg".
std::string PhotoFilePath(const std::string& savePath, platform::WallTime taken, int nDevice);
