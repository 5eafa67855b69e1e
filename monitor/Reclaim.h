#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class MonitorControl;
class RecordStore;
class RunNotices;

// What a reclamation worker is given.
struct ReclaimContext {
    RecordStore* records = nullptr;
    std::string recordDbPath;
    RunNotices* notices = nullptr;     // told of a full disk when nothing can go
    std::function<void()> rearmTimer;  // timer 1 at 1000 ms
    // The outcome of the reclamation before, kept by the window: a state that repeats every
    // second is logged once.
    std::shared_ptr<std::atomic<int>> lastOutcome;
    // For the disk's tick: the save folder whose disk is measured, and the run whose stopped
    // recordings go on once it has room (none while idle).
    std::string saveFolder;
    std::shared_ptr<MonitorControl> control;
};

// What one reclamation did.
enum class ReclaimOutcome {
    kDeleted,      // the oldest recording that is not being recorded went, file and row
    kForgotten,    // its row went; its file was missing or not a regular file, and stays
    kNothingLeft,  // every row is being recorded, or there are none
    kNoDatabase,   // the database could not be opened or read
    kRowKept,      // the row could not be deleted; the next tick tries again
};

// Deletes the oldest recording listed in the database, then re-arms timer 1 at one second.
// Recordings still being written are skipped; only regular files are deleted.
ReclaimOutcome ReclaimOldestRecording(const ReclaimContext& context);

// The worker's body.
unsigned ReclaimThreadProc(const ReclaimContext& context);

// The disk's tick, on a worker, since measuring a disk or reading the mount table may wait on
// the disk: while the save folder's disk is low, reclaims the oldest recording; while it has
// room again, asks the run's stopped recordings to go on.
unsigned DiskTickThreadProc(const ReclaimContext& context);
