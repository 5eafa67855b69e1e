#pragma once

#include <string>
#include <vector>

#include "camera/StreamSourceConfig.h"

// The stream sources of the settings file, section [sources]: keys source0, source1, ... up to
// the first missing one, each with its optional name0, name1, ... Relative file paths are resolved
// beside the settings file.
std::vector<StreamSourceEntry> ReadStreamSources(const std::string& iniPath);

// Makes the camera enumeration read its stream sources from the program's settings file, afresh
// at every enumeration, so hand edits count.
void UseStreamSourcesFromSettings();
