#pragma once

#include <QImage>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "recordings/ActivityTrack.h"
#include "recordings/RecordingCatalog.h"

class RecordStore;

// What the list shows of a recording beyond its row: read from the database and the file.
struct RecordingDetails {
    int64_t id = 0;
    QImage thumbnail;  // empty when the file could not be decoded
    QString problem;   // said in place of the thumbnail: its pictures are refused
    std::shared_ptr<const ActivityTrack> track;
    // Seconds, at most the longest recording: the file's header, else the seconds of activity.
    double duration = 0;
    int64_t bytes = -1;  // -1 when the file is missing
};

// Fills in the details of the listed recordings on a thread of its own: activity from the
// database (the store's lock held only for the query), size from the file, thumbnail from the
// cache folder or decoded once and kept there.
class RecordingDetailsLoader {
  public:
    // Called on the loader's thread for each recording done.
    using Done = std::function<void(RecordingDetails)>;
    // Called on the loader's thread with the activity of every recording asked for, read in
    // one go before the files are opened, by recording id.
    using Tracks = std::function<void(std::map<int64_t, std::shared_ptr<const ActivityTrack>>)>;

    RecordingDetailsLoader(RecordStore& store, std::string dbPath, std::string cacheFolder,
                           Done done, Tracks tracks = {});
    ~RecordingDetailsLoader();
    RecordingDetailsLoader(const RecordingDetailsLoader&) = delete;
    RecordingDetailsLoader& operator=(const RecordingDetailsLoader&) = delete;

    // The recordings now listed, in the order wanted; replaces those still waiting.
    void Request(const std::vector<RecordingEntry>& entries);
    // Forgets a recording's cached thumbnail (its file is gone).
    void ForgetThumbnail(const RecordingEntry& entry) const;

    // The thumbnail cache of a database: a folder beside it.
    static std::string CacheFolderFor(const std::string& dbPath);

  private:
    void Run(std::stop_token stop);
    RecordingDetails Load(const RecordingEntry& entry);
    std::string ThumbnailPath(const RecordingEntry& entry) const;

    RecordStore& m_store;
    const std::string m_dbPath;
    const std::string m_cacheFolder;
    Done m_done;
    Tracks m_tracks;
    std::mutex m_mutex;
    std::condition_variable_any m_requested;
    std::deque<RecordingEntry> m_waiting;  // guarded by m_mutex
    bool m_tracksWanted = false;           // guarded by m_mutex
    std::jthread m_thread;                 // last: stops before the state it uses goes away
};
