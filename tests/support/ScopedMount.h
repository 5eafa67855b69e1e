#pragma once

#include <string>

#include "TempDir.h"

// A small file system mounted on a folder of its own for the life of the object: ext4 on a loop
// device, or tmpfs. Mounting needs root; Error() says why it could not be done.
class ScopedMount {
  public:
    enum class Kind { kExt4Loop, kTmpfs };

    // An ext4 disk keeps `reservedPercent` of its blocks for root, as mkfs's -m says.
    ScopedMount(Kind kind, int megabytes, int reservedPercent = 0);
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }
    // The mount point, without a trailing '/'.
    std::string Root() const;

  private:
    TempDir m_dir;
    bool m_mounted = false;
    std::string m_error;
};
