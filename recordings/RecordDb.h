#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
class LibraryWorker;

// The schema of a new recordings database: table video and its file-name index.
inline constexpr const char* kRecordDbSchema =
    "CREATE TABLE video (\tid INTEGER PRIMARY KEY,\tfilename TEXT,\ttm\tTIMESTAMP DEFAULT "
    "CURRENT_TIMESTAMP );create index indexfn on video(filename);";

// What the recorder saw in one second of a recording (table activity). Column changed came
// later: a database made before has it added, its older rows holding none.
inline constexpr const char* kActivitySchema =
    "CREATE TABLE IF NOT EXISTS activity(video_id INTEGER NOT NULL, second INTEGER NOT NULL, "
    "motion REAL NOT NULL, faces INTEGER NOT NULL, changed REAL, PRIMARY KEY(video_id, second));";

// Which camera made a recording and when its timeline began (table recording), entered with
// the recording's row by the recorder. Rows entered otherwise (found in a day folder) have none.
inline constexpr const char* kRecordingSchema =
    "CREATE TABLE IF NOT EXISTS recording(video_id INTEGER PRIMARY KEY, camera TEXT NOT NULL, "
    "device INTEGER NOT NULL, started REAL NOT NULL);";

// The camera of a recording and the wall-clock moment its first second began.
struct RecordingSource {
    std::string camera;  // the name the camera was shown with
    int device = -1;     // its device index
    double started = 0;  // seconds since the epoch
    bool operator==(const RecordingSource&) const = default;
};

// One row of table video.
struct RecordRow {
    int64_t id = 0;
    std::string filename;
    std::string tm;  // when the row was entered, UTC "YYYY-MM-DD HH:MM:SS"; only AllRecordings
    std::optional<RecordingSource> source;  // only AllRecordings, where the recorder entered it
};

// One second of one recording: the percent of the picture that changed beyond the camera's
// noise (none in rows of older versions), how much the picture changed from frame to frame
// (mean absolute difference of grey levels, 0 to 255) and how many faces the marking found.
struct ActivitySecond {
    int64_t videoId = 0;
    int64_t second = 0;
    double motion = 0;
    int faces = 0;
    std::optional<double> changed;
    bool operator==(const ActivitySecond&) const = default;
};

// A connection to the recordings database, opened for one piece of work and closed after it.
class CRecordDb {
  public:
    CRecordDb() = default;
    ~CRecordDb();
    CRecordDb(const CRecordDb&) = delete;
    CRecordDb& operator=(const CRecordDb&) = delete;

    // Opens (creating when missing) the database file; true at once when already open. Paths
    // longer than 1023 bytes are refused.
    bool Open(const std::string& path);
    // False, keeping the connection, while SQLite refuses to close it.
    bool Close();
    // Runs the statements; false without a connection or on any error.
    bool Exec(const std::string& sql);

    // Enters a recording file, the name bound as a value, and its camera when given; the new
    // row's id, none on failure.
    std::optional<int64_t> InsertRecording(const std::string& filename,
                                           const RecordingSource* source = nullptr);
    // The oldest row (lowest id); none when the table is empty or cannot be read.
    std::optional<RecordRow> OldestRecording();
    // Every row from the oldest on, at most `limit` of them.
    std::optional<std::vector<RecordRow>> OldestRecordings(int limit);
    // Every row, oldest first, with its time stamp and camera.
    std::optional<std::vector<RecordRow>> AllRecordings();
    // Forgets one row by its id, bound as an integer, with its activity, in one transaction.
    bool DeleteRecording(int64_t id);
    // A row without a file at `id`, so rows entered after it take ids above it; forgotten with
    // DeleteRecording once they are in.
    bool InsertPlaceholder(int64_t id);

    // Creates table video, table activity and table recording when missing, and adds the
    // column activity lacks in a database of an older version. False when the file cannot be
    // read as a database or the tables cannot be made.
    bool EnsureSchema();
    // Enters the seconds in one transaction, replacing seconds already there. Seconds of a
    // recording whose row has gone are left out.
    bool InsertActivity(const std::vector<ActivitySecond>& seconds);
    // A recording's seconds in order; none when they cannot be read.
    std::optional<std::vector<ActivitySecond>> Activity(int64_t videoId);
    // The seconds of several recordings, by id, read in one go.
    std::optional<std::map<int64_t, std::vector<ActivitySecond>>> ActivityOf(
        const std::vector<int64_t>& videoIds);

    // Whether SQLite found the file damaged or no database at all (not busy, not read-only)
    // since it was last opened, and which file that is.
    bool Damaged() const { return m_damaged; }
    const std::string& DamagedWhy() const { return m_damagedWhy; }
    const std::string& Path() const { return m_path; }

    sqlite3* m_pDb = nullptr;

  private:
    // Looks at the error of a statement that failed.
    void NoteFailure();
    // Whether SQLite finds the file sound throughout; notes it damaged otherwise.
    bool Sound();

    std::string m_path;
    bool m_damaged = false;
    std::string m_damagedWhy;  // what SQLite said
};

// The program's one recordings database connection. Every open-to-close piece of work holds its
// lock from open to close, so monitoring start, the capture thread and reclamation workers never
// close the connection under one another.
//
// A file SQLite finds damaged, or no database at all, is set aside as
// "video.db.corrupt-YYYYMMDD-HHMMSS" (with its -wal, -shm and -journal files) and a new database
// is started in its place: it lists the recordings of the save folder again, oldest first, and
// then those being recorded. A database that is busy, read-only or in a folder that cannot be
// written is never taken for a damaged one.
//
// The store keeps the library's worker, the one thread on which the windows and a run's start
// do their work on the database without waiting for it themselves.
class RecordStore {
  public:
    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Open for one piece of work; closes and lets the next user in when it goes.
    class Session {
      public:
        Session(Session&&) = default;
        ~Session();
        CRecordDb& Db() { return *m_db; }
        // Enters a file being recorded with its camera and keeps its id, so a new database
        // lists it again.
        std::optional<int64_t> EnterRecording(const std::string& path,
                                              const RecordingSource* source = nullptr);
        // Seconds of recordings entered again in a new database get their new id.
        void Renumber(std::vector<ActivitySecond>& seconds) const;

      private:
        friend class RecordStore;
        Session(std::unique_lock<std::mutex> lock, RecordStore& store);
        std::unique_lock<std::mutex> m_lock;
        RecordStore* m_store;
        CRecordDb* m_db;
    };

    // Waits for the connection, opens the database at `path` and creates the tables that are
    // missing, whatever the file's age. A damaged file is set aside and replaced first.
    Session Open(const std::string& path);

    // The library's worker; it stops before the connection goes.
    LibraryWorker& Worker() { return *m_worker; }

    // The folder whose recordings a new database lists; none lists nothing. Does not wait for
    // the connection.
    void SetSaveFolder(const std::string& savePath);
    // Told, under the connection's lock, the name a damaged database was set aside as.
    void SetOnSetAside(std::function<void(const std::string& aside)> told);
    // The name the last damaged database was set aside as; empty when none was.
    std::string SetAsideName() const;

    // Files being recorded now: reclamation leaves them, since deleting an open file frees
    // nothing and loses the recording.
    void MarkRecording(const std::string& path, bool recording);
    bool IsRecording(const std::string& path) const;
    size_t RecordingCount() const;

  private:
    struct Live {
        std::string path;
        int64_t id = 0;  // its row; 0 until entered
        std::optional<RecordingSource> source;
    };

    // Moves the damaged database at `path` aside and starts a new one there, open.
    void SetAside(const std::string& path, const std::string& why);
    // What SetAside lists again: the save folder's recordings, then the live ones; how many.
    int ListAgain();

    std::mutex m_mutex;
    CRecordDb m_db;
    std::string m_damagedPath;  // guarded by m_mutex: found damaged while in use
    std::string m_damagedWhy;   // guarded by m_mutex: what SQLite said then
    std::string m_unmovable;    // guarded by m_mutex: damaged, and could not be set aside
    std::function<void(const std::string&)> m_onSetAside;  // guarded by m_mutex
    std::map<int64_t, int64_t> m_renumbered;               // guarded by m_mutex
    int64_t m_highestEntered = 0;  // guarded by m_mutex: the highest id EnterRecording gave
    mutable std::mutex m_liveMutex;
    std::vector<Live> m_live;                 // guarded by m_liveMutex
    std::string m_setAsideName;               // guarded by m_liveMutex
    std::string m_savePath;                   // guarded by m_liveMutex
    std::unique_ptr<LibraryWorker> m_worker;  // last: its jobs use the connection
};
