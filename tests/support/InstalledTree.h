#pragma once

#include <string>

#include "support/TempDir.h"

// The built program installed by `cmake --install` into a temporary prefix, as a package would
// lay it out under /usr: <Prefix()>/bin/warden, <Prefix()>/lib/warden/, <Prefix()>/share/...
class InstalledTree {
  public:
    InstalledTree();
    ~InstalledTree();
    InstalledTree(const InstalledTree&) = delete;
    InstalledTree& operator=(const InstalledTree&) = delete;

    // Empty when the installation worked, else what went wrong.
    const std::string& Problem() const { return m_problem; }
    // The prefix, without a trailing '/'.
    std::string Prefix() const { return m_root.Path() + "usr"; }
    std::string ProgramDir() const { return Prefix() + "/lib/warden/"; }

    // Puts the skin library with the skinning entry in the place of the installed one, so no
    // message box stands in the way of a program run by a test.
    bool UseSkinFixture();
    // Takes every write bit off the tree, as a package's files under /usr have for a user.
    bool MakeReadOnly();

  private:
    TempDir m_root;
    std::string m_problem;
};
