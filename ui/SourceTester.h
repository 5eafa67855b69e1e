#pragma once

#include <QObject>

#include <chrono>
#include <memory>
#include <string>

#include "camera/SourceProbe.h"

class QTimer;

// How long a test of a source may take before the user is told it timed out.
inline constexpr std::chrono::milliseconds kSourceTestLimit{5000};

// What a test showed, in words a user can act on: the picture's size and codec, or why no
// picture came. Empty for a test that was given up.
std::string SourceTestText(const SourceProbeResult& result, StreamKind kind);

// Tries a source on a worker thread and reports on the thread it lives on, within
// kSourceTestLimit whatever the source does. The object may go at any time: a test under way is
// then given up, and its worker ends by itself without touching it.
class SourceTester : public QObject {
    Q_OBJECT

  public:
    explicit SourceTester(QObject* parent = nullptr);
    ~SourceTester() override;

    // Starts a test, giving up one under way. With a user name and no password, the password is
    // looked up on the worker: in the keyring under the entry's own address, or under
    // keyringAddress/keyringUser when given (a source whose address is being changed).
    void Start(const StreamSourceEntry& entry, cv::Size pictureBox,
               const std::string& keyringAddress = {}, const std::string& keyringUser = {});
    void Cancel();
    bool Running() const { return m_run != nullptr; }

  signals:
    // Once per test that was not given up.
    void finished(const SourceProbeResult& result);

  private:
    struct Run;
    void Deliver(const std::shared_ptr<Run>& run, const SourceProbeResult& result);
    void TimeUp();

    std::shared_ptr<Run> m_run;
    QTimer* m_limit = nullptr;
};
