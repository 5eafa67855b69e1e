#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "TempDir.h"
#include "ToolSession.h"

// A folder on a disk that is slow to free space, mounted for the life of the object: a FUSE file
// system (tests/support/fixtures/slow_fs) passing through to a folder of its own, where removing
// a file or cutting it shorter waits `wait` plus the time to free its bytes at `bytesPerSecond`.
// The test can also hold every new file and folder (a stuck disk) and fill the disk on demand.
// Needs /dev/fuse and the right to mount; Error() says why it could not be done.
class SlowDisk {
  public:
    SlowDisk(std::chrono::milliseconds wait, long long bytesPerSecond);
    ~SlowDisk();
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    // The mount point, without a trailing '/'.
    std::string Root() const;
    // The folder behind it, for making files without the slow disk in the way.
    std::string Behind() const;

    // From now on new files and folders wait until Release (a minute at most).
    bool Hold();
    bool Release();
    // Waits until a new file ("create") or folder ("mkdir") is being held; false if none comes.
    bool WaitForHeld(const std::string& what);
    // From now on new files, new folders and writes fail as on a full disk, until MakeRoom.
    bool Fill();
    bool MakeRoom();

  private:
    // Sends a command and waits for its answer.
    bool Steer(const std::string& command, const std::string& answer);

    TempDir m_behind;
    TempDir m_mount;
    std::unique_ptr<ToolSession> m_fs;
    bool m_mounted = false;
    std::string m_error;
};
