#include "platform/FolderAccess.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace platform {

bool CanWriteFolder(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool MakeFolders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

std::string RealPath(const std::string& path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    return ec ? std::string() : real.string();
}

}  // namespace platform
