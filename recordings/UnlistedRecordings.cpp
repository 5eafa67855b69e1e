#include "recordings/UnlistedRecordings.h"

#include <optional>
#include <set>
#include <vector>

#include "recordings/RecordDb.h"
#include "recordings/RecordingsLog.h"
#include "recordings/SaveFolderScan.h"

namespace {

// The listed file names; none when the database cannot be read.
std::optional<std::set<std::string>> Listed(CRecordDb& db) {
    const auto rows = db.AllRecordings();
    if (!rows) {
        return std::nullopt;
    }
    std::set<std::string> listed;
    for (const RecordRow& row : *rows) {
        listed.insert(row.filename);
    }
    return listed;
}

int Enter(CRecordDb& db, const std::vector<std::string>& paths) {
    int entered = 0;
    for (const std::string& path : paths) {
        if (db.InsertRecording(path)) {
            ++entered;
        }
    }
    if (entered > 0) {
        qCInfo(lcSaveFolder) << "entered" << entered
                             << "recordings the database did not list, so they can be reclaimed";
    }
    return entered;
}

}  // namespace

int EnterUnlistedRecordings(RecordStore& records, const std::string& recordDbPath,
                            const std::string& savePath) {
    if (savePath.empty()) {
        return 0;
    }
    std::optional<std::set<std::string>> listed;
    {
        RecordStore::Session session = records.Open(recordDbPath);
        listed = Listed(session.Db());
    }
    if (!listed) {
        return 0;
    }
    // The folders are read, and files without a frame removed, without holding the database.
    std::vector<std::string> found = FindUnlistedRecordings(savePath, [&](const std::string& path) {
        return listed->count(path) != 0 || records.IsRecording(path);
    });
    if (found.empty()) {
        return 0;
    }
    RecordStore::Session session = records.Open(recordDbPath);
    // Entered meanwhile (a new database lists the folder again) or being recorded now: left.
    listed = Listed(session.Db());
    if (!listed) {
        return 0;
    }
    std::erase_if(found, [&](const std::string& path) {
        return listed->count(path) != 0 || records.IsRecording(path);
    });
    return Enter(session.Db(), found);
}
