#include "app/SkinBinding.h"

#include "platform/MessageBox.h"

bool AttachSkinLibrary(const std::string& folder, platform::SharedLibrary& library,
                       SkinMessage message) {
    library = platform::SharedLibrary(folder + kSkinLibraryFile);
    auto entry = reinterpret_cast<SkinAttachFn>(library.Symbol(kSkinEntry));
    if (!entry) {
        if (message == SkinMessage::kShowAndGoOn) {
            platform::ShowMessageBoxLater(kSkinFailureText, {}, platform::kMbOk);
        } else {
            platform::ShowMessageBox(nullptr, kSkinFailureText, {}, platform::kMbOk);
        }
        return false;
    }
    entry(kSkinResourceId, kSkinResourceType, 0, 0, 0, 0);
    return true;
}
