#include "platform/DefaultApplication.h"

#include <chrono>

#include "platform/DesktopEntry.h"
#include "platform/Process.h"

namespace platform {

namespace {

// xdg-mime only reads a few small files; this bounds a hung helper, not a slow one.
constexpr std::chrono::milliseconds kQueryTimeout{10000};

}  // namespace

std::optional<std::string> DefaultApplicationEntry(const std::string& mimeType) {
    const auto output =
        RunProcessForOutput({"xdg-mime", "query", "default", mimeType}, kQueryTimeout);
    if (!output) {
        return std::nullopt;
    }
    // The first ID of the first line; some desktops list several, separated by ';'.
    std::string id = output->substr(0, output->find_first_of("\n;"));
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t' || id.back() == '\r')) {
        id.pop_back();
    }
    const size_t start = id.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return std::nullopt;
    }
    return desktop::FindDesktopFile(id.substr(start));
}

}  // namespace platform
