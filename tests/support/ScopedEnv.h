/*
 * Changes environment variables for the life of an object, noting the former value before each
 * change and undoing the changes in the destructor.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Sets or removes environment variables and puts the old values back when destroyed.
class ScopedEnv {
  public:
    ScopedEnv() = default;
    ~ScopedEnv() {
        // Newest first: with A=1, setting 2 and then 3 saves 1 and 2, and undoing 2 and then 1
        // ends at 1.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::string& name, const std::string& value) {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Save(name);
        ::unsetenv(name.c_str());
    }

  private:
    void Save(const std::string& name) {
        const char* old = std::getenv(name.c_str());
        // nullopt keeps a variable that was unset apart from one set to an empty text.
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace testsupport
