/*
 * Answers questions about the recordings database, either at once on the caller's thread or as a
 * task handed to the store's worker. Each query or task opens a session of its own and lets it go
 * on return. Queued tasks copy the database path but refer to the store, which must therefore
 * outlive them.
 */
#include "recordings/RecordingsLibrary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "recordings/LibraryWorker.h"

RecordingsLibrary::RecordingsLibrary(RecordStore& store, std::string dbPath)
    : m_store(store), m_dbPath(std::move(dbPath)) {}

std::optional<std::vector<RecordRow>> RecordingsLibrary::Recordings() const {
    RecordStore::Session session = m_store.Open(m_dbPath);
    return session.Db().AllRecordings();
}

std::optional<std::vector<ActivitySecond>> RecordingsLibrary::Activity(int64_t videoId) const {
    RecordStore::Session session = m_store.Open(m_dbPath);
    return session.Db().Activity(videoId);
}

std::string RecordingsLibrary::FileOf(int64_t videoId) const {
    // Searches the full list row by row, so an unreadable database and an unknown id both give the
    // empty string.
    if (const auto rows = Recordings()) {
        for (const RecordRow& row : *rows) {
            if (row.id == videoId) {
                return row.filename;
            }
        }
    }
    return {};
}

bool RecordingsLibrary::IsRecording(const std::string& path) const {
    return m_store.IsRecording(path);
}

bool RecordingsLibrary::AskRecordings(QObject* receiver, RowsAnswer done) const {
    // The task holds a copy of this object, so it may run after the original is gone.
    return m_store.Worker().Ask(
        receiver, "listing the recordings", [library = *this] { return library.Recordings(); },
        std::move(done));
}

bool RecordingsLibrary::Forget(QObject* receiver, int64_t videoId, std::string path,
                               std::function<void(ForgetResult)> done) const {
    auto work = [&store = m_store, dbPath = m_dbPath, videoId, path = std::move(path)] {
        ForgetResult result;
        // Unlinking a large file may take a while on a slow disk: nobody waits for the
        // connection meanwhile.
        struct stat st {};
        // lstat does not follow links, so a link is never unlinked here. ENOENT means the file
        // vanished between the two calls, which counts as deleted.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) != 0 &&
            errno != ENOENT) {
            result.failure = std::strerror(errno);
            return result;
        }
        // Reached only when no unlink failed: after a failure the rows stay and the recording
        // remains listed.
        RecordStore::Session session = store.Open(dbPath);
        result.forgotten = session.Db().DeleteRecording(videoId);
        return result;
    };
    return m_store.Worker().Ask(receiver, "deleting a recording", std::move(work), std::move(done));
}

bool RecordingsLibrary::Run(const char* what,
                            std::function<void(RecordStore::Session&)> work) const {
    return m_store.Worker().Post(
        what, [&store = m_store, dbPath = m_dbPath, work = std::move(work)](std::stop_token) {
            // The session ends with the task, so `work` must not keep the reference.
            RecordStore::Session session = store.Open(dbPath);
            work(session);
        });
}
