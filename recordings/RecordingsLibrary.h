#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recordings/RecordDb.h"

class QObject;

// What a recording's deletion came to: the file's failure (empty when it went or was gone
// already) and whether its rows went too.
struct ForgetResult {
    std::string failure;
    bool forgotten = false;
};

// What the windows and the web page ask of the recordings database. Each question takes the
// program's one connection for its own query alone, so a camera starting a segment gets in
// between two of them.
//
// The asynchronous questions run on the library's worker (the store's) and answer on the
// thread of the object given, never to one destroyed meanwhile; each is false, and never
// answered, when the worker refuses it (its queue full).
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

    using RowsAnswer = std::function<void(std::optional<std::vector<RecordRow>>)>;
    // Recordings(), answered to `receiver`.
    bool AskRecordings(QObject* receiver, RowsAnswer done) const;
    // Deletes the recording's file (outside the database's lock) and, once it is gone, its row
    // and seconds. Should `receiver` go meanwhile the deletion still happens; only the answer
    // is dropped.
    bool Forget(QObject* receiver, int64_t videoId, std::string path,
                std::function<void(ForgetResult)> done) const;
    // Runs `work` on an open database; nobody is told when it is done.
    bool Run(const char* what, std::function<void(RecordStore::Session&)> work) const;

  private:
    RecordStore& m_store;
    const std::string m_dbPath;
};
