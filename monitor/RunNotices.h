#pragma once

#include <QObject>

// Why recordings cannot be kept as they should, as the engine tells it.
enum class StorageNotice {
    kCannotRecord,      // a recording could not be written; the picture goes on
    kDiskFull,          // the disk is low and nothing can be freed
    kRecordingResumed,  // a stopped recording goes on again
    kDatabaseSetAside,  // a damaged video.db was replaced
};

// What a monitoring run tells whoever shows it. Emitted from the engine's threads; a receiver
// on another thread gets it queued.
class RunNotices : public QObject {
    Q_OBJECT

  public:
    explicit RunNotices(QObject* parent = nullptr) : QObject(parent) {}

  signals:
    void storageNotice(StorageNotice notice);
    // One photo request has been served: how many photos were saved.
    void photosSaved(int count);
};
