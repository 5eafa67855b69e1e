#include "recordings/RecordingsLibrary.h"

#include <utility>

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
