/*
 * Keeps the list of recordings and their activity per second in SQLite, and replaces a damaged
 * database with a new one listed again from the save folder. RecordStore::Open takes m_mutex,
 * opens the file, completes its tables or sets it aside, and returns a Session that holds the lock
 * and closes the database when it ends. Failed statements pass through NoteFailure, which
 * remembers damage; the ending Session hands that to the store, and the next Open acts on it. Live
 * recordings have their own lock, m_liveMutex, taken after m_mutex where both are needed.
 */
#include "recordings/RecordDb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/Clock.h"
#include "recordings/LibraryWorker.h"
#include "recordings/RecordingsLog.h"
#include "recordings/SaveFolderScan.h"

namespace {

constexpr size_t kMaxPathBytes = 1023;
// A database another process holds is waited for this long before the work is given up.
constexpr int kBusyTimeoutMs = 500;

// A prepared statement, finalised when it goes.
class Statement {
  public:
    // A failed prepare leaves the statement null, so callers test it before stepping. The error
    // stays on the connection, where NoteFailure can still read it.
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            qCWarning(lcRecording) << "recordings database:" << sqlite3_errmsg(db);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

  private:
    sqlite3_stmt* m_stmt = nullptr;
};

// SQLITE_TRANSIENT makes SQLite copy the text at once, so the string may go before the statement
// runs. Parameters count from 1, while the columns ColumnText reads count from 0.
bool BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    // The text is fetched before its length, because fetching may convert the value and change the
    // byte count. NULL becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int bytes = sqlite3_column_bytes(stmt, column);
    return text ? std::string(text, static_cast<size_t>(bytes)) : std::string();
}

// Steps through a query's rows, turning each into a value; none when the database fails.
template <typename RowFrom>
auto ReadRows(sqlite3* db, const Statement& query, RowFrom rowFrom)
    -> std::optional<std::vector<decltype(rowFrom(query.get()))>> {
    // Rows are gathered before any is handed out: a failure halfway drops those already read, so
    // the caller gets the whole result or none.
    std::vector<decltype(rowFrom(query.get()))> rows;
    for (;;) {
        const int rc = sqlite3_step(query.get());
        if (rc == SQLITE_DONE) {
            return rows;
        }
        if (rc != SQLITE_ROW) {
            qCWarning(lcRecording) << "cannot read the recordings database:" << sqlite3_errmsg(db);
            return std::nullopt;
        }
        rows.push_back(rowFrom(query.get()));
    }
}

// Runs one statement without parameters or rows.
bool Run(sqlite3* db, const char* sql) {
    Statement statement(db, sql);
    return statement && sqlite3_step(statement.get()) == SQLITE_DONE;
}

// A write transaction, rolled back unless committed.
class Transaction {
  public:
    // IMMEDIATE takes the write lock at the start, so a busy database shows here and not halfway
    // through the work. When BEGIN fails, neither COMMIT nor ROLLBACK is attempted.
    explicit Transaction(sqlite3* db) : m_db(db), m_open(Run(db, "BEGIN IMMEDIATE;")) {}
    ~Transaction() {
        if (m_open) {
            Run(m_db, "ROLLBACK;");
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Open() const { return m_open; }
    bool Commit() {
        // A failed COMMIT leaves m_open set, so the destructor still rolls back.
        if (m_open && Run(m_db, "COMMIT;")) {
            m_open = false;
            return true;
        }
        return false;
    }

  private:
    sqlite3* m_db;
    bool m_open;
};

// Whether the table exists; none when the file cannot be read as a database.
std::optional<bool> HasTable(sqlite3* db, const std::string& name) {
    // count(*) yields one row even when nothing matches, so a missing table reads as 0 and any
    // other outcome is an error. sqlite3_open_v2 reads the file lazily, so a bad file may first
    // show itself here.
    Statement query(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?;");
    if (!query || !BindText(query.get(), 1, name) || sqlite3_step(query.get()) != SQLITE_ROW) {
        return std::nullopt;
    }
    return sqlite3_column_int(query.get(), 0) > 0;
}

// Whether the table has the column; none when the file cannot be read as a database.
std::optional<bool> HasColumn(sqlite3* db, const std::string& table, const std::string& column) {
    Statement query(db, "SELECT count(*) FROM pragma_table_info(?) WHERE name=?;");
    if (!query || !BindText(query.get(), 1, table) || !BindText(query.get(), 2, column) ||
        sqlite3_step(query.get()) != SQLITE_ROW) {
        return std::nullopt;
    }
    return sqlite3_column_int(query.get(), 0) > 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as a name that is taken.
    return ::lstat(path.c_str(), &st) == 0;
}

// Renames without ever replacing what is there; false, with errno, when it cannot.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // EINVAL and ENOSYS mean that the file system or the kernel lacks this kind of rename. Other
    // errors, such as EEXIST, are the real answer and go back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system that cannot rename that way: the name was free a moment ago.
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Whether the file is there and no SQLite database at all, told by its first bytes, before
// SQLite opens it and takes the journal beside it for its own. An empty file is a new database.
bool NotADatabase(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing or unreadable file is left to SQLite, which creates it or reports why it cannot.
    if (fd < 0) {
        return false;
    }
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char head[sizeof kMagic] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    // Zero bytes read gives false, a new database; 5 bytes gives true, as that is too short for
    // the header; 16 bytes are compared, including the closing zero.
    return got > 0 && (got < static_cast<ssize_t>(sizeof head) ||
                       std::memcmp(head, kMagic, sizeof kMagic) != 0);
}

// The files SQLite keeps beside a database while it is written.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

}  // namespace

CRecordDb::~CRecordDb() {
    if (m_pDb != nullptr) {
        // Unlike sqlite3_close, this form accepts a connection with unfinished statements and
        // frees it once they are finalised.
        sqlite3_close_v2(m_pDb);
    }
}

bool CRecordDb::Open(const std::string& path) {
    // An open connection is kept as it is, whatever path is given now; m_path and the damage mark
    // change only when a new one is opened.
    if (m_pDb != nullptr) {
        return true;
    }
    if (path.size() > kMaxPathBytes) {
        return false;
    }
    m_path = path;
    m_damaged = false;
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        qCWarning(lcRecording) << "cannot open the recordings database" << path.c_str() << ":"
                               << (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // SQLite usually hands out a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_pDb = db;
    return true;
}

// Reads the connection's latest error, so it has to run before another SQLite call replaces it.
// The first damage found keeps its explanation until a new connection is opened.
void CRecordDb::NoteFailure() {
    if (m_pDb == nullptr) {
        return;
    }
    // Only these say the file itself is bad; busy, locked, read-only and full disks are not.
    const int code = sqlite3_errcode(m_pDb) & 0xff;
    if ((code == SQLITE_NOTADB || code == SQLITE_CORRUPT) && !m_damaged) {
        m_damaged = true;
        m_damagedWhy = sqlite3_errmsg(m_pDb);
    }
}

bool CRecordDb::Close() {
    if (m_pDb == nullptr) {
        return true;
    }
    // SQLite refuses with SQLITE_BUSY while a statement is not finalised. The connection then
    // stays open and m_pDb stays set, so a later call can try again.
    if (sqlite3_close(m_pDb) != SQLITE_OK) {
        return false;
    }
    m_pDb = nullptr;
    return true;
}

bool CRecordDb::Exec(const std::string& sql) {
    if (m_pDb == nullptr) {
        return false;
    }
    char* error = nullptr;
    if (sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        qCWarning(lcRecording) << "recordings database:" << (error ? error : "error");
        sqlite3_free(error);
        NoteFailure();
        return false;
    }
    return true;
}

std::optional<int64_t> CRecordDb::InsertRecording(const std::string& filename,
                                                  const RecordingSource* source) {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    Statement insert(m_pDb, "INSERT INTO video (filename) VALUES (?);");
    if (!insert || !BindText(insert.get(), 1, filename) ||
        sqlite3_step(insert.get()) != SQLITE_DONE) {
        qCWarning(lcRecording) << "cannot enter" << filename.c_str()
                               << "in the recordings database:" << sqlite3_errmsg(m_pDb);
        NoteFailure();
        return std::nullopt;
    }
    // Read before the second insert, which could replace the connection's last row id with its
    // own.
    const int64_t id = sqlite3_last_insert_rowid(m_pDb);
    if (source != nullptr) {
        // The recording is listed whatever becomes of its camera's name: it falls back to "#n".
        Statement camera(m_pDb,
                         "INSERT OR REPLACE INTO recording(video_id,camera,device,started) "
                         "VALUES (?,?,?,?);");
        if (!camera || sqlite3_bind_int64(camera.get(), 1, id) != SQLITE_OK ||
            !BindText(camera.get(), 2, source->camera) ||
            sqlite3_bind_int(camera.get(), 3, source->device) != SQLITE_OK ||
            sqlite3_bind_double(camera.get(), 4, source->started) != SQLITE_OK ||
            sqlite3_step(camera.get()) != SQLITE_DONE) {
            qCWarning(lcRecording) << "cannot enter the camera of" << filename.c_str()
                                   << "in the recordings database:" << sqlite3_errmsg(m_pDb);
            NoteFailure();
        }
    }
    return id;
}

// Takes a given id under an empty file name, to push later ids up: SQLite numbers a new row one
// above the highest present, so a placeholder at 41 makes the next row 42.
bool CRecordDb::InsertPlaceholder(int64_t id) {
    if (m_pDb == nullptr) {
        return false;
    }
    Statement insert(m_pDb, "INSERT INTO video (id, filename) VALUES (?, '');");
    if (!insert || sqlite3_bind_int64(insert.get(), 1, id) != SQLITE_OK ||
        sqlite3_step(insert.get()) != SQLITE_DONE) {
        NoteFailure();
        return false;
    }
    return true;
}

std::optional<std::vector<RecordRow>> CRecordDb::OldestRecordings(int limit) {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    // Age is judged by id alone, so rows have to be entered oldest first. The time and source stay
    // empty in these rows; AllRecordings fills them in.
    Statement select(m_pDb, "SELECT id,filename FROM video ORDER BY id ASC LIMIT ?;");
    if (!select || sqlite3_bind_int(select.get(), 1, limit) != SQLITE_OK) {
        NoteFailure();
        return std::nullopt;
    }
    auto rows = ReadRows(m_pDb, select, [](sqlite3_stmt* row) {
        return RecordRow{sqlite3_column_int64(row, 0), ColumnText(row, 1), {}, std::nullopt};
    });
    if (!rows) {
        NoteFailure();
    }
    return rows;
}

std::optional<RecordRow> CRecordDb::OldestRecording() {
    const auto rows = OldestRecordings(1);
    // A failed query and an empty table look the same here; OldestRecordings(1) tells them apart.
    if (!rows || rows->empty()) {
        return std::nullopt;
    }
    return rows->front();
}

std::optional<std::vector<RecordRow>> CRecordDb::AllRecordings() {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    // The LEFT JOIN keeps recordings that have no row in table recording; a plain join would drop
    // them from the list.
    Statement select(m_pDb,
                     "SELECT v.id,v.filename,v.tm,r.camera,r.device,r.started FROM video v "
                     "LEFT JOIN recording r ON r.video_id=v.id ORDER BY v.id ASC;");
    if (!select) {
        NoteFailure();
        return std::nullopt;
    }
    auto rows = ReadRows(m_pDb, select, [](sqlite3_stmt* row) {
        RecordRow record{sqlite3_column_int64(row, 0), ColumnText(row, 1), ColumnText(row, 2),
                         std::nullopt};
        // NULL here means no camera was joined. The source then stays unset, where reading the
        // columns anyway would give device 0 and start 0.0.
        if (sqlite3_column_type(row, 3) != SQLITE_NULL) {
            record.source = RecordingSource{ColumnText(row, 3), sqlite3_column_int(row, 4),
                                            sqlite3_column_double(row, 5)};
        }
        return record;
    });
    if (!rows) {
        NoteFailure();
    }
    return rows;
}

bool CRecordDb::DeleteRecording(int64_t id) {
    if (m_pDb == nullptr) {
        return false;
    }
    // Declared before the statements, so they are finalised before its destructor rolls back. An
    // id without rows also succeeds, because a DELETE that matches nothing still finishes with
    // SQLITE_DONE.
    Transaction transaction(m_pDb);
    Statement seconds(m_pDb, "DELETE FROM activity WHERE video_id=?;");
    Statement camera(m_pDb, "DELETE FROM recording WHERE video_id=?;");
    Statement remove(m_pDb, "DELETE FROM video WHERE id=?;");
    // The chain runs from left to right and stops at the first failure, so Commit is reached only
    // after the three deletes have succeeded.
    if (!transaction.Open() || !seconds || !camera || !remove ||
        sqlite3_bind_int64(seconds.get(), 1, id) != SQLITE_OK ||
        sqlite3_step(seconds.get()) != SQLITE_DONE ||
        sqlite3_bind_int64(camera.get(), 1, id) != SQLITE_OK ||
        sqlite3_step(camera.get()) != SQLITE_DONE ||
        sqlite3_bind_int64(remove.get(), 1, id) != SQLITE_OK ||
        sqlite3_step(remove.get()) != SQLITE_DONE || !transaction.Commit()) {
        qCWarning(lcRecording) << "cannot delete row" << id
                               << "of the recordings database:" << sqlite3_errmsg(m_pDb);
        NoteFailure();
        return false;
    }
    return true;
}

// Looks for what is missing before it writes anything. Each part is tested by itself, so an
// upgrade cut short goes on from there at the next call. False does not always mean damage: a
// locked database gives it too, which is why RecordStore::Open also asks Damaged().
bool CRecordDb::EnsureSchema() {
    if (m_pDb == nullptr) {
        return false;
    }
    const std::optional<bool> video = HasTable(m_pDb, "video");
    if (!video) {
        qCWarning(lcRecording) << "the recordings database cannot be read:"
                               << sqlite3_errmsg(m_pDb);
        NoteFailure();
        return false;
    }
    const std::optional<bool> activity = HasTable(m_pDb, "activity");
    const std::optional<bool> recording = HasTable(m_pDb, "recording");
    if (!activity || !recording) {
        NoteFailure();
        return false;
    }
    // Stays false when table activity is missing. That table is then created from its schema, and
    // the ALTER below is only for one that already existed.
    std::optional<bool> changed = false;
    if (*activity) {
        changed = HasColumn(m_pDb, "activity", "changed");
        if (!changed) {
            NoteFailure();
            return false;
        }
    }
    const bool complete = *video && *activity && *changed && *recording;
    if (complete) {
        return true;
    }
    // A file of recordings is changed only once it is known to be sound: one found damaged
    // afterwards would otherwise be set aside unlike it was.
    if (*video && !Sound()) {
        return false;
    }
    if (!*video) {
        if (!Exec(kRecordDbSchema)) {
            return false;
        }
        qCInfo(lcRecording) << "created table video in the recordings database";
    }
    if (!*activity) {
        if (!Exec(kActivitySchema)) {
            return false;
        }
        qCInfo(lcRecording) << "added table activity to the recordings database";
    } else if (!*changed) {
        // Rows of an older version keep what they hold; new ones say what share changed.
        if (!Exec("ALTER TABLE activity ADD COLUMN changed REAL;")) {
            return false;
        }
        qCInfo(lcRecording) << "added column changed to table activity";
    }
    if (!*recording) {
        if (!Exec(kRecordingSchema)) {
            return false;
        }
        qCInfo(lcRecording) << "added table recording to the recordings database";
    }
    return true;
}

bool CRecordDb::Sound() {
    // quick_check answers with the single row "ok" or with descriptions of problems, the first of
    // which becomes the reason. It skips the slower comparison of indexes with their tables.
    Statement check(m_pDb, "PRAGMA quick_check;");
    if (!check) {
        NoteFailure();
        return false;
    }
    const int rc = sqlite3_step(check.get());
    // No answer at all, for instance from a busy database, also counts as not sound, but
    // NoteFailure marks damage only for the codes that mean it.
    if (rc != SQLITE_ROW) {
        NoteFailure();
        return false;
    }
    const std::string answer = ColumnText(check.get(), 0);
    if (answer == "ok") {
        return true;
    }
    qCWarning(lcRecording) << "the recordings database is damaged:" << answer.c_str();
    if (!m_damaged) {
        m_damaged = true;
        m_damagedWhy = answer;
    }
    return false;
}

bool CRecordDb::InsertActivity(const std::vector<ActivitySecond>& seconds) {
    if (m_pDb == nullptr) {
        return false;
    }
    // The batch is one transaction: a second that fails undoes those entered before it.
    Transaction transaction(m_pDb);
    // A recording reclaimed while its last seconds waited leaves no stray rows behind.
    Statement insert(m_pDb,
                     "INSERT OR REPLACE INTO activity(video_id,second,motion,faces,changed) "
                     "SELECT ?1,?2,?3,?4,?5 WHERE EXISTS (SELECT 1 FROM video WHERE id=?1);");
    if (!transaction.Open() || !insert) {
        NoteFailure();
        return false;
    }
    for (const ActivitySecond& s : seconds) {
        // SQLite rejects new bindings on a statement that has been stepped and not reset. Reset
        // keeps the old bindings, so a missing `changed` is bound as NULL below; otherwise the
        // previous second's value would be stored again.
        sqlite3_reset(insert.get());
        if (sqlite3_bind_int64(insert.get(), 1, s.videoId) != SQLITE_OK ||
            sqlite3_bind_int64(insert.get(), 2, s.second) != SQLITE_OK ||
            sqlite3_bind_double(insert.get(), 3, s.motion) != SQLITE_OK ||
            sqlite3_bind_int(insert.get(), 4, s.faces) != SQLITE_OK ||
            (s.changed ? sqlite3_bind_double(insert.get(), 5, *s.changed)
                       : sqlite3_bind_null(insert.get(), 5)) != SQLITE_OK ||
            sqlite3_step(insert.get()) != SQLITE_DONE) {
            qCWarning(lcRecording)
                << "cannot enter activity in the recordings database:" << sqlite3_errmsg(m_pDb);
            NoteFailure();
            return false;
        }
    }
    if (!transaction.Commit()) {
        NoteFailure();
        return false;
    }
    return true;
}

namespace {

ActivitySecond SecondFrom(sqlite3_stmt* row, int64_t videoId) {
    // Columns are read by position, in the order kSecondsOf names them: second, motion, faces,
    // changed. The two have to change together.
    ActivitySecond second{videoId, sqlite3_column_int64(row, 0), sqlite3_column_double(row, 1),
                          sqlite3_column_int(row, 2), std::nullopt};
    if (sqlite3_column_type(row, 3) != SQLITE_NULL) {
        second.changed = sqlite3_column_double(row, 3);
    }
    return second;
}

constexpr const char* kSecondsOf =
    "SELECT second,motion,faces,changed FROM activity WHERE video_id=? ORDER BY second;";

}  // namespace

std::optional<std::vector<ActivitySecond>> CRecordDb::Activity(int64_t videoId) {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    // An id without activity gives an empty list; no value at all means the database failed.
    Statement select(m_pDb, kSecondsOf);
    if (!select || sqlite3_bind_int64(select.get(), 1, videoId) != SQLITE_OK) {
        NoteFailure();
        return std::nullopt;
    }
    auto rows =
        ReadRows(m_pDb, select, [videoId](sqlite3_stmt* row) { return SecondFrom(row, videoId); });
    if (!rows) {
        NoteFailure();
    }
    return rows;
}

std::optional<std::map<int64_t, std::vector<ActivitySecond>>> CRecordDb::ActivityOf(
    const std::vector<int64_t>& videoIds) {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    Statement select(m_pDb, kSecondsOf);
    if (!select) {
        NoteFailure();
        return std::nullopt;
    }
    std::map<int64_t, std::vector<ActivitySecond>> all;
    // One prepared statement serves the ids in turn. An id without activity still gets an entry,
    // an empty one, while a single failure gives up the whole map.
    for (const int64_t id : videoIds) {
        sqlite3_reset(select.get());
        if (sqlite3_bind_int64(select.get(), 1, id) != SQLITE_OK) {
            NoteFailure();
            return std::nullopt;
        }
        auto rows =
            ReadRows(m_pDb, select, [id](sqlite3_stmt* row) { return SecondFrom(row, id); });
        if (!rows) {
            NoteFailure();
            return std::nullopt;
        }
        all[id] = std::move(*rows);
    }
    return all;
}

// The lock is held for the Session's whole life, so a second Open waits until this one ends. The
// store is held by plain pointer and has to outlive the Session.
RecordStore::Session::Session(std::unique_lock<std::mutex> lock, RecordStore& store)
    : m_lock(std::move(lock)), m_store(&store), m_db(&store.m_db) {}

RecordStore::Session::~Session() {
    // A Session whose lock was moved away leaves the database alone. Otherwise closing happens
    // here, before m_lock is destroyed, so the next user finds no connection half closed.
    if (m_lock.owns_lock()) {
        if (m_db->Damaged() && m_store->m_damagedPath.empty()) {
            // Set aside by the next user, once this one's work is done.
            m_store->m_damagedPath = m_db->Path();
            m_store->m_damagedWhy = m_db->DamagedWhy();
        }
        m_db->Close();
    }
}

std::optional<int64_t> RecordStore::Session::EnterRecording(const std::string& path,
                                                            const RecordingSource* source) {
    const std::optional<int64_t> id = m_db->InsertRecording(path, source);
    if (id) {
        // ListAgain starts the ids of a new database above this one.
        m_store->m_highestEntered = std::max(m_store->m_highestEntered, *id);
        std::lock_guard live(m_store->m_liveMutex);
        for (Live& recording : m_store->m_live) {
            // Only a path already marked by MarkRecording gets the id, which ListAgain later needs
            // to lead its seconds to a new row.
            if (recording.path == path) {
                recording.id = *id;
                if (source != nullptr) {
                    recording.source = *source;
                }
            }
        }
    }
    return id;
}

void RecordStore::Session::Renumber(std::vector<ActivitySecond>& seconds) const {
    if (m_store->m_renumbered.empty()) {
        return;
    }
    for (ActivitySecond& second : seconds) {
        // One lookup is enough, because ListAgain points older entries straight at the newest id.
        // Seconds left with an id from a replaced database would find no video in InsertActivity
        // and be dropped.
        const auto it = m_store->m_renumbered.find(second.videoId);
        if (it != m_store->m_renumbered.end()) {
            second.videoId = it->second;
        }
    }
}

RecordStore::Session RecordStore::Open(const std::string& path) {
    std::unique_lock lock(m_mutex);
    // The header is tested only while no connection is open, before SQLite can touch the file. A
    // path that could not be moved is not tried again.
    if (m_unmovable != path && m_db.m_pDb == nullptr && NotADatabase(path)) {
        SetAside(path, "not a database");
    } else if (m_db.Open(path)) {
        // An old file, or an empty one made by hand, gains what it lacks.
        if (m_damagedPath == path && m_unmovable != path) {
            SetAside(path, m_damagedWhy);
        } else if (!m_db.EnsureSchema() && m_db.Damaged() && m_unmovable != path) {
            SetAside(path, m_db.DamagedWhy());
        }
    }
    // A Session is returned even when nothing could be opened; the database calls then find no
    // connection and answer false or no value.
    return Session(std::move(lock), *this);
}

RecordStore::RecordStore() : m_worker(std::make_unique<LibraryWorker>()) {}

RecordStore::~RecordStore() = default;

void RecordStore::SetSaveFolder(const std::string& savePath) {
    std::lock_guard lock(m_liveMutex);
    m_savePath = savePath;
}

void RecordStore::SetOnSetAside(std::function<void(const std::string&)> told) {
    std::lock_guard lock(m_mutex);
    m_onSetAside = std::move(told);
}

std::string RecordStore::SetAsideName() const {
    // Uses m_liveMutex, so the answer need not wait for a Session, which holds m_mutex until it
    // ends.
    std::lock_guard lock(m_liveMutex);
    return m_setAsideName;
}

void RecordStore::SetAside(const std::string& path, const std::string& why) {
    m_damagedPath.clear();
    // Runs under the m_mutex that Open holds. The connection is closed before the rename, since
    // SQLite would otherwise go on writing to the moved file through it.
    if (!m_db.Close()) {
        qCWarning(lcRecording) << "the recordings database" << path.c_str()
                               << "is damaged but cannot be closed to set it aside";
        return;
    }
    // A name of its own, whatever was set aside before.
    const std::string stamp = platform::FormatLocalTime(platform::WallClockNow(), "%Y%m%d-%H%M%S");
    std::string aside = path + ".corrupt-" + stamp;
    // A second file within the same second gets "-2", as in "rec.db.corrupt-20240131-093005-2". If
    // the numbers run out, the rename below refuses to replace the last one.
    for (int n = 2; Exists(aside) && n < 1000; ++n) {
        aside = path + ".corrupt-" + stamp + "-" + std::to_string(n);
    }
    // The database moves before its companions, so a refusal here leaves the set together under
    // its old name.
    if (!RenameNoReplace(path, aside)) {
        qCWarning(lcRecording).nospace()
            << "the recordings database " << path.c_str() << " is damaged (" << why.c_str()
            << ") and cannot be set aside: " << std::strerror(errno);
        // Tried once a run: the folder will not take it any better the next time.
        m_unmovable = path;
        m_db.Open(path);
        return;
    }
    for (const char* companion : kCompanions) {
        // A "-wal" or "-journal" left behind would be taken by SQLite for the new database's own.
        // The suffix follows the full new name, so the old file keeps its journal beside it.
        if (Exists(path + companion) && !RenameNoReplace(path + companion, aside + companion)) {
            qCWarning(lcRecording)
                << "cannot set aside" << (path + companion).c_str() << ":" << std::strerror(errno);
        }
    }
    if (!m_db.Open(path) || !m_db.EnsureSchema()) {
        qCWarning(lcRecording) << "the recordings database" << path.c_str()
                               << "was damaged and set aside as" << aside.c_str()
                               << "but a new one cannot be made";
        return;
    }
    const int listed = ListAgain();
    qCWarning(lcRecording).nospace()
        << "the recordings database " << path.c_str() << " was damaged (" << why.c_str()
        << "): set aside as " << aside.c_str() << "; a new one lists the " << listed
        << " recordings of the save folder again (their activity stays in the old file)";
    {
        std::lock_guard live(m_liveMutex);
        m_setAsideName = aside;
    }
    if (m_onSetAside) {
        // Called with m_mutex still held: a callback that opens the store would wait for itself.
        // SetAsideName can be called from it, as m_liveMutex is free again.
        m_onSetAside(aside);
    }
}

int RecordStore::ListAgain() {
    // Rows of the new database take ids above every id handed out before, so seconds still on
    // their way for an earlier row never land on a new one.
    const int64_t placeholder = m_highestEntered;
    // With 41 as the highest id handed out, the placeholder takes 41 and the new rows start at 42.
    // When none was handed out there is nothing to avoid.
    const bool reserved = placeholder > 0 && m_db.InsertPlaceholder(placeholder);
    // The save folder's recordings first, oldest first, then those being recorded, so the
    // order of age holds.
    int entered = 0;
    std::string savePath;
    {
        std::lock_guard lock(m_liveMutex);
        savePath = m_savePath;
    }
    const auto rows = savePath.empty() ? std::nullopt : m_db.AllRecordings();
    if (rows) {
        std::set<std::string> listed;
        for (const RecordRow& row : *rows) {
            listed.insert(row.filename);
        }
        const auto skip = [&](const std::string& path) {
            // Live recordings are left to the second step, which enters them with their source;
            // listing them here too would give them two rows.
            return listed.count(path) != 0 || IsRecording(path);
        };
        for (const std::string& path : FindUnlistedRecordings(savePath, skip)) {
            entered += m_db.InsertRecording(path) ? 1 : 0;
        }
    }
    std::vector<Live> live;
    {
        std::lock_guard lock(m_liveMutex);
        // Works on a copy, so other threads can mark recordings while the database is written.
        live = m_live;
    }
    int again = 0;
    for (const Live& recording : live) {
        const std::optional<int64_t> id =
            m_db.InsertRecording(recording.path, recording.source ? &*recording.source : nullptr);
        if (!id) {
            continue;
        }
        ++again;
        // An id of 0 means the recording was not entered before, so there is no earlier id to
        // redirect.
        if (recording.id != 0) {
            // Seconds still to come carry the id the recording had; they go to its new row.
            for (auto& [before, now] : m_renumbered) {
                // If 7 was already redirected to 12 and the recording now gets 20, the entry for 7
                // is changed to 20 and one from 12 to 20 is added.
                if (now == recording.id) {
                    now = *id;
                }
            }
            m_renumbered[recording.id] = *id;
        }
        m_highestEntered = std::max(m_highestEntered, *id);
        std::lock_guard lock(m_liveMutex);
        for (Live& current : m_live) {
            // Looked up by path again, because the list may have changed since it was copied; a
            // recording that ended meanwhile is simply not found.
            if (current.path == recording.path) {
                current.id = *id;
            }
        }
    }
    if (reserved) {
        // Removed last, since SQLite numbers new rows from the highest id present.
        m_db.DeleteRecording(placeholder);
    }
    return entered + again;
}

void RecordStore::MarkRecording(const std::string& path, bool recording) {
    std::lock_guard lock(m_liveMutex);
    // Marking twice changes nothing, so a repeated call does not lose the id already stored.
    // Marking has to come before EnterRecording, which fills in the id only for paths found here.
    const auto it = std::find_if(m_live.begin(), m_live.end(),
                                 [&](const Live& live) { return live.path == path; });
    if (recording && it == m_live.end()) {
        m_live.push_back(Live{path, 0, std::nullopt});
    } else if (!recording && it != m_live.end()) {
        m_live.erase(it);
    }
}

bool RecordStore::IsRecording(const std::string& path) const {
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    std::lock_guard lock(m_liveMutex);
    for (const Live& recording : m_live) {
        const std::string& live = recording.path;
        // Equal names match even when the file does not exist or cannot be examined.
        if (live == path) {
            return true;
        }
        // The same file under another name (a link, another spelling of the folder).
        struct stat st {};
        // Device and inode together identify a file, and stat follows links, so both a hard link
        // and a symbolic link to a live recording are recognised.
        if (exists && ::stat(live.c_str(), &st) == 0 && st.st_dev == target.st_dev &&
            st.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

size_t RecordStore::RecordingCount() const {
    std::lock_guard lock(m_liveMutex);
    return m_live.size();
}
