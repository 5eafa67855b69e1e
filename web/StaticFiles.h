#pragma once

#include <map>
#include <optional>
#include <string>

namespace web {

struct StaticFile {
    std::string content;
    std::string contentType;
};

// The pages, scripts and style sheet of the web page, from the program's resources; read once.
class StaticFiles {
  public:
    StaticFiles();
    // By name ("login.html", "live.js"); none for a name that is not one of them.
    const StaticFile* Find(const std::string& name) const;

  private:
    std::map<std::string, StaticFile> m_files;
};

}  // namespace web
