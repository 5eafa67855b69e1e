#include "monitor/Reclaim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "monitor/MonitorControl.h"
#include "monitor/MonitorLog.h"
#include "monitor/RunNotices.h"
#include "monitor/SaveDrive.h"
#include "recordings/RecordDb.h"

namespace {

// The oldest row whose file is not being recorded; none when the database cannot be read.
std::optional<std::optional<RecordRow>> OldestReclaimable(const ReclaimContext& context) {
    RecordStore::Session session = context.records->Open(context.recordDbPath);
    // Only files being recorded can stand before the first one that may go.
    const int needed = static_cast<int>(context.records->RecordingCount()) + 1;
    const auto rows = session.Db().OldestRecordings(needed);
    if (!rows) {
        return std::nullopt;
    }
    for (const RecordRow& row : *rows) {
        if (!context.records->IsRecording(row.filename)) {
            return std::optional<RecordRow>(row);
        }
    }
    return std::optional<RecordRow>();
}

ReclaimOutcome Reclaim(const ReclaimContext& context) {
    const auto oldest = OldestReclaimable(context);
    if (!oldest) {
        return ReclaimOutcome::kNoDatabase;
    }
    if (!*oldest) {
        return ReclaimOutcome::kNothingLeft;
    }
    const RecordRow& row = **oldest;
    // Unlinking a large file takes a while on a slow disk; the database is not held meanwhile,
    // so cameras starting a segment enter their files without waiting. A recording never reuses
    // the name of a file that exists, and the row goes by its id.
    ReclaimOutcome outcome = ReclaimOutcome::kForgotten;
    struct stat st {};
    if (::lstat(row.filename.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::unlink(row.filename.c_str()) == 0) {
            outcome = ReclaimOutcome::kDeleted;
            qCInfo(lcMonitor) << "disk low: deleted the oldest recording" << row.filename.c_str();
        } else {
            qCWarning(lcMonitor) << "disk low: cannot delete" << row.filename.c_str() << ":"
                                 << std::strerror(errno);
        }
    } else {
        qCInfo(lcMonitor) << "disk low: forgetting" << row.filename.c_str()
                          << "(no regular file there)";
    }
    RecordStore::Session session = context.records->Open(context.recordDbPath);
    if (!session.Db().DeleteRecording(row.id)) {
        return ReclaimOutcome::kRowKept;
    }
    return outcome;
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
        if (context.notices != nullptr) {
            emit context.notices->storageNotice(StorageNotice::kDiskFull);
        }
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

unsigned DiskTickThreadProc(const ReclaimContext& context) {
    if (IsSaveDriveLow(SaveDriveRoot(context.saveFolder), kLowSpaceGiB) == 1) {
        ReclaimOldestRecording(context);
    }
    if (context.control && context.control->StoppedRecordings() > 0 &&
        SaveFolderHasRoom(context.saveFolder)) {
        // The disk has room again: stopped recordings go on in new files of this segment.
        context.control->RequestResume();
    }
    return 0;
}
