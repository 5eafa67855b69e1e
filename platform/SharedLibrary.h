#pragma once

#include <string>

namespace platform {

// A shared library loaded by full path; unloaded when the object goes.
class SharedLibrary {
  public:
    SharedLibrary() = default;
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;

    bool IsLoaded() const { return m_handle != nullptr; }
    // Address of an exported symbol, or null.
    void* Symbol(const char* name) const;

  private:
    void* m_handle = nullptr;
};

}  // namespace platform
