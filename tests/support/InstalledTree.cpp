#include "support/InstalledTree.h"

#include <sys/stat.h>

#include <QFile>

#include <filesystem>

#include "support/ExternalTool.h"

namespace {

namespace fs = std::filesystem;

// Adds the owner's write bit to a tree, or takes every write bit off it; links are left alone.
bool SetWritable(const std::string& root, bool writable) {
    const fs::perms bits =
        writable ? fs::perms::owner_write
                 : fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::perm_options how = writable ? fs::perm_options::add : fs::perm_options::remove;
    std::error_code ec;
    fs::permissions(root, bits, how, ec);
    bool ok = !ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code one;
        if (!it->is_symlink(one)) {
            fs::permissions(it->path(), bits, how, one);
            ok = ok && !one;
        }
    }
    return ok && !ec;
}

}  // namespace

InstalledTree::InstalledTree() {
    // Others (an unprivileged account running the program) must reach the tree.
    ::chmod(m_root.Path().c_str(), 0755);
    const ToolResult r = RunTool(
        "cmake", {"--install", WARDEN_BUILD_DIR, "--prefix", QString::fromStdString(Prefix())});
    if (!r.finished || r.exitCode != 0) {
        m_problem = "cmake --install failed: " + r.out + r.err;
    }
}

InstalledTree::~InstalledTree() {
    // So the temporary folder can be removed by whoever runs the tests.
    SetWritable(Prefix(), true);
}

bool InstalledTree::UseSkinFixture() {
    const QString target = QString::fromStdString(ProgramDir() + "libFacet.so");
    QFile::remove(target);
    return QFile::copy(WARDEN_BUILD_DIR "/tests/fixtures/libskin_with_entry.so", target);
}

bool InstalledTree::MakeReadOnly() {
    return SetWritable(Prefix(), false);
}
