#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recordings/RecordDb.h"

// What the windows and the web page ask of the recordings database. Each question takes the
// program's one connection for its own query alone, so a camera starting a segment gets in
// between two of them.
class RecordingsLibrary {
  public:
    RecordingsLibrary(RecordStore& store, std::string dbPath);

    // Every recording, oldest first, with its time stamp and camera; none when unreadable.
    std::optional<std::vector<RecordRow>> Recordings() const;
    // A recording's seconds in order; none when they cannot be read.
    std::optional<std::vector<ActivitySecond>> Activity(int64_t videoId) const;
    // The file of the recording with this id; empty when there is none.
    std::string FileOf(int64_t videoId) const;
    // Whether the file is being recorded now (its activity still grows).
    bool IsRecording(const std::string& path) const;

  private:
    RecordStore& m_store;
    const std::string m_dbPath;
};
