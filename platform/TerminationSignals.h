#pragma once

#include <QObject>

#include "platform/UniqueFd.h"

class QSocketNotifier;

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the thread that made the watcher, so the
// program can end through its normal shutdown. A signal that was ignored when the watcher came
// (nohup's SIGHUP) stays ignored. One watcher at a time; the previous handlers come back when it
// goes.
class TerminationSignalWatcher : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignalWatcher(QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;

  signals:
    void terminationRequested(int signalNumber);

  private:
    void OnReadable();

    UniqueFd m_read;
    UniqueFd m_write;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace platform
