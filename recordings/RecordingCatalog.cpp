/*
 * Sorts database rows into days for listing. EntryFor works on the path as text alone, without
 * touching the file, and turns to the row's time stamp when folder or name has another shape;
 * BuildCatalog runs it over the rows, then orders each day and the list of days.
 */
#include "recordings/RecordingCatalog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

bool AllDigits(const std::string& text, size_t from, size_t count) {
    // Text too short for the range counts as no match, which keeps the iterators below within the
    // string.
    if (from + count > text.size()) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "YYYY-MM-DD HH:MM:SS" in UTC, as SQLite's CURRENT_TIMESTAMP writes it, in local time.
bool LocalFromStamp(const std::string& stamp, std::string& day, std::string& start) {
    std::tm utc{};
    if (std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec) != 6) {
        return false;
    }
    // A tm counts years from 1900 and months from 0: "2024-03-05" becomes 124 and 2.
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    const std::time_t when = ::timegm(&utc);
    std::tm local{};
    if (when == static_cast<std::time_t>(-1) || ::localtime_r(&when, &local) == nullptr) {
        return false;
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    day = text;
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    start = text;
    return true;
}

}  // namespace

RecordingEntry EntryFor(const RecordRow& row) {
    RecordingEntry entry;
    entry.id = row.id;
    entry.path = row.filename;
    entry.source = row.source;
    const size_t slash = row.filename.rfind('/');
    const std::string name =
        slash == std::string::npos ? row.filename : row.filename.substr(slash + 1);
    // A slash at position 0 has no folder before it, and searching from slash - 1 would wrap round
    // to the end of the string.
    const size_t folderStart = slash == std::string::npos || slash == 0
                                   ? std::string::npos
                                   : row.filename.rfind('/', slash - 1);
    const std::string folder = folderStart == std::string::npos
                                   ? std::string()
                                   : row.filename.substr(folderStart + 1, slash - folderStart - 1);
    const size_t hash = name.find(" #");
    if (hash != std::string::npos) {
        // Reading stops at the first character that is no digit, so " #2 (1).avi" gives 2.
        entry.camera = std::atoi(name.c_str() + hash + 2);
    }
    // With hash at 6 the name is exactly six digits before " #": "20240305/142530 #2.avi" under a
    // save folder gives "2024-03-05" and "14:25:30".
    if (folder.size() == 8 && AllDigits(folder, 0, 8) && hash == 6 && AllDigits(name, 0, 6)) {
        entry.day = folder.substr(0, 4) + "-" + folder.substr(4, 2) + "-" + folder.substr(6, 2);
        entry.start = name.substr(0, 2) + ":" + name.substr(2, 2) + ":" + name.substr(4, 2);
    } else {
        // The result can be ignored: on failure day and start stay empty, and the entry is filed
        // under "".
        LocalFromStamp(row.tm, entry.day, entry.start);
    }
    return entry;
}

RecordingCatalog BuildCatalog(const std::vector<RecordRow>& rows) {
    RecordingCatalog catalog;
    for (const RecordRow& row : rows) {
        RecordingEntry entry = EntryFor(row);
        catalog.byDay[entry.day].push_back(std::move(entry));
        ++catalog.count;
    }
    for (auto& [day, entries] : catalog.byDay) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const RecordingEntry& a, const RecordingEntry& b) {
                             // Zero-padded times sort as text in time order; rows equal in both
                             // keep their order.
                             return a.start != b.start ? a.start < b.start : a.camera < b.camera;
                         });
        catalog.days.push_back(day);
    }
    // Newest first, the undated ones last.
    std::sort(catalog.days.begin(), catalog.days.end(),
              [](const std::string& a, const std::string& b) {
                  if (a.empty() != b.empty()) {
                      return b.empty();
                  }
                  return a > b;
              });
    return catalog;
}
