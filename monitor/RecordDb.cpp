#include "monitor/RecordDb.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "monitor/MonitorLog.h"

namespace {

constexpr size_t kMaxPathBytes = 1023;
// A database another process holds is waited for this long before the work is given up.
constexpr int kBusyTimeoutMs = 500;

// A prepared statement, finalised when it goes.
class Statement {
  public:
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

bool BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    const int bytes = sqlite3_column_bytes(stmt, column);
    return text ? std::string(text, static_cast<size_t>(bytes)) : std::string();
}

// Steps through a query's rows, turning each into a value; none when the database fails.
template <typename RowFrom>
auto ReadRows(sqlite3* db, const Statement& query, RowFrom rowFrom)
    -> std::optional<std::vector<decltype(rowFrom(query.get()))>> {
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
    Statement query(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?;");
    if (!query || !BindText(query.get(), 1, name) || sqlite3_step(query.get()) != SQLITE_ROW) {
        return std::nullopt;
    }
    return sqlite3_column_int(query.get(), 0) > 0;
}

}  // namespace

CRecordDb::~CRecordDb() {
    if (m_pDb != nullptr) {
        sqlite3_close_v2(m_pDb);
    }
}

bool CRecordDb::Open(const std::string& path) {
    if (m_pDb != nullptr) {
        return true;
    }
    if (path.size() > kMaxPathBytes) {
        return false;
    }
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        qCWarning(lcRecording) << "cannot open the recordings database" << path.c_str() << ":"
                               << (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_pDb = db;
    return true;
}

bool CRecordDb::Close() {
    if (m_pDb == nullptr) {
        return true;
    }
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
        return false;
    }
    return true;
}

std::optional<int64_t> CRecordDb::InsertRecording(const std::string& filename) {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    Statement insert(m_pDb, "INSERT INTO video (filename) VALUES (?);");
    if (!insert || !BindText(insert.get(), 1, filename) ||
        sqlite3_step(insert.get()) != SQLITE_DONE) {
        qCWarning(lcRecording) << "cannot enter" << filename.c_str()
                               << "in the recordings database:" << sqlite3_errmsg(m_pDb);
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(m_pDb);
}

std::optional<std::vector<RecordRow>> CRecordDb::OldestRecordings(int limit) {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    Statement select(m_pDb, "SELECT id,filename FROM video ORDER BY id ASC LIMIT ?;");
    if (!select || sqlite3_bind_int(select.get(), 1, limit) != SQLITE_OK) {
        return std::nullopt;
    }
    return ReadRows(m_pDb, select, [](sqlite3_stmt* row) {
        return RecordRow{sqlite3_column_int64(row, 0), ColumnText(row, 1), {}};
    });
}

std::optional<RecordRow> CRecordDb::OldestRecording() {
    const auto rows = OldestRecordings(1);
    if (!rows || rows->empty()) {
        return std::nullopt;
    }
    return rows->front();
}

std::optional<std::vector<RecordRow>> CRecordDb::AllRecordings() {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    Statement select(m_pDb, "SELECT id,filename,tm FROM video ORDER BY id ASC;");
    if (!select) {
        return std::nullopt;
    }
    return ReadRows(m_pDb, select, [](sqlite3_stmt* row) {
        return RecordRow{sqlite3_column_int64(row, 0), ColumnText(row, 1), ColumnText(row, 2)};
    });
}

bool CRecordDb::DeleteRecording(int64_t id) {
    if (m_pDb == nullptr) {
        return false;
    }
    Transaction transaction(m_pDb);
    Statement seconds(m_pDb, "DELETE FROM activity WHERE video_id=?;");
    Statement remove(m_pDb, "DELETE FROM video WHERE id=?;");
    if (!transaction.Open() || !seconds || !remove ||
        sqlite3_bind_int64(seconds.get(), 1, id) != SQLITE_OK ||
        sqlite3_step(seconds.get()) != SQLITE_DONE ||
        sqlite3_bind_int64(remove.get(), 1, id) != SQLITE_OK ||
        sqlite3_step(remove.get()) != SQLITE_DONE || !transaction.Commit()) {
        qCWarning(lcRecording) << "cannot delete row" << id
                               << "of the recordings database:" << sqlite3_errmsg(m_pDb);
        return false;
    }
    return true;
}

bool CRecordDb::EnsureSchema() {
    if (m_pDb == nullptr) {
        return false;
    }
    const std::optional<bool> video = HasTable(m_pDb, "video");
    if (!video) {
        qCWarning(lcRecording) << "the recordings database cannot be read:"
                               << sqlite3_errmsg(m_pDb);
        return false;
    }
    if (!*video) {
        if (!Exec(kRecordDbSchema)) {
            return false;
        }
        qCInfo(lcRecording) << "created table video in the recordings database";
    }
    const std::optional<bool> activity = HasTable(m_pDb, "activity");
    if (activity && !*activity) {
        if (!Exec(kActivitySchema)) {
            return false;
        }
        qCInfo(lcRecording) << "added table activity to the recordings database";
    }
    return activity.has_value();
}

bool CRecordDb::InsertActivity(const std::vector<ActivitySecond>& seconds) {
    if (m_pDb == nullptr) {
        return false;
    }
    Transaction transaction(m_pDb);
    // A recording reclaimed while its last seconds waited leaves no stray rows behind.
    Statement insert(m_pDb,
                     "INSERT OR REPLACE INTO activity(video_id,second,motion,faces) "
                     "SELECT ?1,?2,?3,?4 WHERE EXISTS (SELECT 1 FROM video WHERE id=?1);");
    if (!transaction.Open() || !insert) {
        return false;
    }
    for (const ActivitySecond& s : seconds) {
        sqlite3_reset(insert.get());
        if (sqlite3_bind_int64(insert.get(), 1, s.videoId) != SQLITE_OK ||
            sqlite3_bind_int64(insert.get(), 2, s.second) != SQLITE_OK ||
            sqlite3_bind_double(insert.get(), 3, s.motion) != SQLITE_OK ||
            sqlite3_bind_int(insert.get(), 4, s.faces) != SQLITE_OK ||
            sqlite3_step(insert.get()) != SQLITE_DONE) {
            qCWarning(lcRecording)
                << "cannot enter activity in the recordings database:" << sqlite3_errmsg(m_pDb);
            return false;
        }
    }
    return transaction.Commit();
}

std::optional<std::vector<ActivitySecond>> CRecordDb::Activity(int64_t videoId) {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    Statement select(m_pDb,
                     "SELECT second,motion,faces FROM activity WHERE video_id=? ORDER BY second;");
    if (!select || sqlite3_bind_int64(select.get(), 1, videoId) != SQLITE_OK) {
        return std::nullopt;
    }
    return ReadRows(m_pDb, select, [videoId](sqlite3_stmt* row) {
        return ActivitySecond{videoId, sqlite3_column_int64(row, 0), sqlite3_column_double(row, 1),
                              sqlite3_column_int(row, 2)};
    });
}

RecordStore::Session::Session(std::unique_lock<std::mutex> lock, CRecordDb& db)
    : m_lock(std::move(lock)), m_db(&db) {}

RecordStore::Session::~Session() {
    if (m_lock.owns_lock()) {
        m_db->Close();
    }
}

RecordStore::Session RecordStore::Open(const std::string& path) {
    std::unique_lock lock(m_mutex);
    // An old file, or an empty one made by hand, gains what it lacks.
    if (m_db.Open(path)) {
        m_db.EnsureSchema();
    }
    return Session(std::move(lock), m_db);
}

void RecordStore::MarkRecording(const std::string& path, bool recording) {
    std::lock_guard lock(m_liveMutex);
    const auto it = std::find(m_live.begin(), m_live.end(), path);
    if (recording && it == m_live.end()) {
        m_live.push_back(path);
    } else if (!recording && it != m_live.end()) {
        m_live.erase(it);
    }
}

bool RecordStore::IsRecording(const std::string& path) const {
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    std::lock_guard lock(m_liveMutex);
    for (const std::string& live : m_live) {
        if (live == path) {
            return true;
        }
        // The same file under another name (a link, another spelling of the folder).
        struct stat st {};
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
