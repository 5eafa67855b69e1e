#pragma once

#include <QTemporaryDir>

#include <string>

// A temporary folder removed with everything in it when the object goes.
class TempDir {
  public:
    TempDir() { m_dir.setAutoRemove(true); }
    // The folder's path, ending with '/'.
    std::string Path() const { return m_dir.path().toStdString() + "/"; }
    std::string File(const std::string& name) const { return Path() + name; }
    // Makes one folder; true when it exists afterwards.
    static bool MakeFolder(const std::string& path);

  private:
    QTemporaryDir m_dir;
};

// Whole-file helpers for checking what the program wrote.
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool PathExists(const std::string& path);
