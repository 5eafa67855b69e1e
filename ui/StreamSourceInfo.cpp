#include "ui/StreamSourceInfo.h"

#include <string>

#include "platform/MessageBox.h"

namespace {

const char* KindText(StreamKind kind) {
    switch (kind) {
        case StreamKind::kNetwork:
            return "网络视频流";
        case StreamKind::kTestPattern:
            return "测试图案";
        case StreamKind::kFile:
            break;
    }
    return "视频文件";
}

}  // namespace

void ShowStreamSourceInfo(const StreamSourceEntry& source, cv::Size frameSize) {
    std::string text = "名称：" + source.name + "\n类型：" + KindText(source.kind);
    if (source.kind != StreamKind::kTestPattern) {
        text += "\n来源：" + RedactAddress(source.source);
    }
    text += "\n画面尺寸：" + std::to_string(frameSize.width) + "x" +
            std::to_string(frameSize.height) + "\n此视频来源没有可调节的属性。";
    platform::ShowMessageBox(nullptr, text, source.name + " 属性",
                             platform::kMbOk | platform::kMbIconInformation);
}
