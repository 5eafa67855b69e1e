#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recordings/RecordDb.h"

// One recording as the recordings window lists it, read from its row and its file name.
struct RecordingEntry {
    int64_t id = 0;
    std::string path;
    std::string day;    // "YYYY-MM-DD"; "" when neither the folder nor the row tells
    std::string start;  // "HH:MM:SS"; "" when unknown
    int camera = 0;     // the n of "#n"; 0 when the name does not say
    std::optional<RecordingSource> source;  // the camera and start the recorder entered
};

// Every recording of the database by day.
struct RecordingCatalog {
    std::vector<std::string> days;                             // newest first; "" (unknown) last
    std::map<std::string, std::vector<RecordingEntry>> byDay;  // each day in order of start
    size_t count = 0;
};

// Reads "<save folder>/<YYYYMMDD>/<HHMMSS> #<n>[ (k)].avi"; other names fall back to the row's
// time stamp (UTC, shown in local time).
RecordingEntry EntryFor(const RecordRow& row);
RecordingCatalog BuildCatalog(const std::vector<RecordRow>& rows);
