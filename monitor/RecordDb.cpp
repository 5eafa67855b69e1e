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

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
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

bool CRecordDb::InsertRecording(const std::string& filename) {
    if (m_pDb == nullptr) {
        return false;
    }
    Statement insert(m_pDb, "INSERT INTO video (filename) VALUES (?);");
    if (!insert ||
        sqlite3_bind_text(insert.get(), 1, filename.data(), static_cast<int>(filename.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(insert.get()) != SQLITE_DONE) {
        qCWarning(lcRecording) << "cannot enter" << filename.c_str()
                               << "in the recordings database:" << sqlite3_errmsg(m_pDb);
        return false;
    }
    return true;
}

std::optional<std::vector<RecordRow>> CRecordDb::OldestRecordings(int limit) {
    if (m_pDb == nullptr) {
        return std::nullopt;
    }
    Statement select(m_pDb, "SELECT id,filename FROM video ORDER BY id ASC LIMIT ?;");
    if (!select || sqlite3_bind_int(select.get(), 1, limit) != SQLITE_OK) {
        return std::nullopt;
    }
    std::vector<RecordRow> rows;
    for (;;) {
        const int rc = sqlite3_step(select.get());
        if (rc == SQLITE_DONE) {
            return rows;
        }
        if (rc != SQLITE_ROW) {
            qCWarning(lcRecording)
                << "cannot read the recordings database:" << sqlite3_errmsg(m_pDb);
            return std::nullopt;
        }
        RecordRow row;
        row.id = sqlite3_column_int64(select.get(), 0);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
        const int bytes = sqlite3_column_bytes(select.get(), 1);
        row.filename = text ? std::string(text, static_cast<size_t>(bytes)) : std::string();
        rows.push_back(std::move(row));
    }
}

std::optional<RecordRow> CRecordDb::OldestRecording() {
    const auto rows = OldestRecordings(1);
    if (!rows || rows->empty()) {
        return std::nullopt;
    }
    return rows->front();
}

bool CRecordDb::DeleteRecording(int64_t id) {
    if (m_pDb == nullptr) {
        return false;
    }
    Statement remove(m_pDb, "DELETE FROM video WHERE id=?;");
    if (!remove || sqlite3_bind_int64(remove.get(), 1, id) != SQLITE_OK ||
        sqlite3_step(remove.get()) != SQLITE_DONE) {
        qCWarning(lcRecording) << "cannot delete row" << id
                               << "of the recordings database:" << sqlite3_errmsg(m_pDb);
        return false;
    }
    return true;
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
    const bool existed = FileExists(path);
    if (m_db.Open(path) && !existed) {
        if (m_db.Exec(kRecordDbSchema)) {
            qCInfo(lcRecording) << "created the recordings database" << path.c_str();
        }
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
