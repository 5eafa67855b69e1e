#pragma once

#include <string>

namespace platform {

// A desktop session names the user's runtime folder in XDG_RUNTIME_DIR. Without one, Qt falls
// back to a private folder in the temporary folder and warns on every start. This makes that same
// folder (owned by the user, mode 0700) and names it in the environment, so the fallback is quiet;
// a folder that is not safe is left alone, and Qt's own warning about it stands.
// Call before the application object exists. Returns the folder it set, empty when it set nothing.
std::string UseFallbackRuntimeDir();

}  // namespace platform
