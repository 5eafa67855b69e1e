#pragma once

#include <string>

#include "platform/SharedLibrary.h"

class QWidget;

inline constexpr const char* kSkinLibraryFile = "libFacet.so";
inline constexpr const char* kSkinEntry = "Facet_Attach_ResEx";
inline constexpr unsigned kSkinResourceId = 141;
inline constexpr const char* kSkinResourceType = "SKIN";
inline constexpr const char* kSkinFailureText =
    "初始化皮肤库失败，可能是杀软误报所致，\n您可以暂时关闭杀软防护或者让杀软放行本软件！\n"
    "然后重新启动本软件进行尝试，如有问题可以联系作者！";

// Entry of the skin library: resource number, resource type, four reserved zeros.
using SkinAttachFn = int (*)(unsigned, const char*, unsigned, unsigned, unsigned, unsigned);

// How the failure message is shown.
enum class SkinMessage {
    kWaitForAnswer,  // start-up goes on once it is closed
    kShowAndGoOn,    // start-up goes on at once (a log-on start must record without a person)
};

// Loads the skin library from the folder and hands it the skin data; shows the failure message
// when the library or its entry is missing. The library stays loaded as long as `library` lives.
bool AttachSkinLibrary(const std::string& folder, platform::SharedLibrary& library,
                       SkinMessage message = SkinMessage::kWaitForAnswer);
