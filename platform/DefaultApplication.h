#pragma once

#include <optional>
#include <string>

namespace platform {

// The desktop file of the user's default application for a MIME type, as "xdg-mime query
// default" names it, found in the XDG data folders. Nothing when there is none.
std::optional<std::string> DefaultApplicationEntry(const std::string& mimeType);

}  // namespace platform
