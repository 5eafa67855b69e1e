#pragma once

#include <string>
#include <vector>

#include "camera/StreamSourceConfig.h"

// The stream sources of the settings file, section [sources] (see shell/SourceList.h). Relative
// file paths are resolved beside the settings file.
std::vector<StreamSourceEntry> ReadStreamSources(const std::string& iniPath);

// Makes the camera enumeration read its stream sources from the program's settings file, afresh
// at every enumeration, so hand edits count; passwords not in the file come from the keyring
// when a source opens.
void UseStreamSourcesFromSettings();
