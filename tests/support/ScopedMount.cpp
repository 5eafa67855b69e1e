/*
 * Mounts a small file system by running the system's tools in the constructor and unmounts it in
 * the destructor, if the mount succeeded.
 */
#include "ScopedMount.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ExternalTool.h"

ScopedMount::ScopedMount(Kind kind, int megabytes, int reservedPercent) {
    if (::geteuid() != 0) {
        m_error = "mounting a file system needs root";
        return;
    }
    ::mkdir(Root().c_str(), 0755);
    const QString size = QString::number(megabytes) + "M";
    ToolResult r;
    if (kind == Kind::kTmpfs) {
        r = RunTool("mount",
                    {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", QString::fromStdString(Root())});
    } else {
        const QString image = QString::fromStdString(m_dir.File("disk.img"));
        // The image is sparse: it takes up disk space only as blocks are written.
        r = RunTool("truncate", {"-s", size, image});
        if (r.exitCode == 0) {
            // -F is needed because the target is a plain file, not a block device.
            r = RunTool("mkfs.ext4", {"-q", "-F", "-m", QString::number(reservedPercent), image});
        }
        if (r.exitCode == 0) {
            r = RunTool("mount", {"-o", "loop", image, QString::fromStdString(Root())});
        }
    }
    // For ext4, r holds the first step that failed, as later steps are then skipped.
    m_mounted = r.finished && r.exitCode == 0;
    if (!m_mounted) {
        m_error = "cannot mount: " + r.err;
    }
}

ScopedMount::~ScopedMount() {
    if (m_mounted) {
        RunTool("umount", {QString::fromStdString(Root())});
    }
}

std::string ScopedMount::Root() const {
    return m_dir.File("mnt");
}
