#include "monitor/Reclaim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "monitor/MonitorLog.h"
#include "monitor/RecordDb.h"
#include "platform/WindowMessage.h"
#include "shell/MessageIds.h"

namespace {

ReclaimOutcome Reclaim(const ReclaimContext& context) {
    RecordStore::Session session = context.records->Open(context.recordDbPath);
    CRecordDb& db = session.Db();
    // Only files being recorded can stand before the first one that may go.
    const int needed = static_cast<int>(context.records->RecordingCount()) + 1;
    const auto rows = db.OldestRecordings(needed);
    if (!rows) {
        return ReclaimOutcome::kNoDatabase;
    }
    for (const RecordRow& row : *rows) {
        if (context.records->IsRecording(row.filename)) {
            continue;
        }
        ReclaimOutcome outcome = ReclaimOutcome::kForgotten;
        struct stat st {};
        if (::lstat(row.filename.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::unlink(row.filename.c_str()) == 0) {
                outcome = ReclaimOutcome::kDeleted;
                qCInfo(lcMonitor) << "disk low: deleted the oldest recording"
                                  << row.filename.c_str();
            } else {
                qCWarning(lcMonitor) << "disk low: cannot delete" << row.filename.c_str() << ":"
                                     << std::strerror(errno);
            }
        } else {
            qCInfo(lcMonitor) << "disk low: forgetting" << row.filename.c_str()
                              << "(no regular file there)";
        }
        if (!db.DeleteRecording(row.id)) {
            return ReclaimOutcome::kRowKept;
        }
        return outcome;
    }
    return ReclaimOutcome::kNothingLeft;
}

}  // namespace

ReclaimOutcome ReclaimOldestRecording(const ReclaimContext& context) {
    ReclaimOutcome outcome = ReclaimOutcome::kNoDatabase;
    if (context.records != nullptr) {
        outcome = Reclaim(context);
    }
    const int before =
        context.lastOutcome ? context.lastOutcome->exchange(static_cast<int>(outcome)) : -1;
    if (outcome == ReclaimOutcome::kNothingLeft) {
        if (before != static_cast<int>(ReclaimOutcome::kNothingLeft)) {
            qCWarning(lcMonitor) << "disk low and no recording left that could be deleted";
        }
        platform::PostWindowMessage(context.window, WM_STORAGE_NOTICE, kNoticeDiskFull);
    }
    if (context.rearmTimer) {
        context.rearmTimer();
    }
    return outcome;
}

unsigned ReclaimThreadProc(const ReclaimContext& context) {
    ReclaimOldestRecording(context);
    return 0;
}
