#include "app/SkinBinding.h"

#include "platform/MessageBox.h"

bool AttachSkinLibrary(const std::string& folder, platform::SharedLibrary& library) {
    library = platform::SharedLibrary(folder + kSkinLibraryFile);
    auto entry = reinterpret_cast<SkinAttachFn>(library.Symbol(kSkinEntry));
    if (!entry) {
        platform::ShowMessageBox(nullptr, kSkinFailureText, {}, platform::kMbOk);
        return false;
    }
    entry(kSkinResourceId, kSkinResourceType, 0, 0, 0, 0);
    return true;
}
