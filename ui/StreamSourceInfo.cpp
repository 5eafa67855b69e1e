#include "ui/StreamSourceInfo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <string>

#include "ui/SourceTester.h"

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

std::string Description(const StreamSourceEntry& source) {
    std::string text = "名称：" + source.name + "\n类型：" + KindText(source.kind);
    if (source.kind != StreamKind::kTestPattern) {
        text += "\n来源：" + RedactAddress(source.source);
    }
    return text;
}

constexpr const char* kNothingToAdjust = "\n此视频来源没有可调节的属性。";

QString BoxText(const std::string& description, const std::string& status) {
    return QString::fromStdString(description + (status.empty() ? "" : "\n" + status) +
                                  kNothingToAdjust);
}

}  // namespace

void ShowStreamSourceInfo(const StreamSourceEntry& source) {
    const std::string description = Description(source);
    QMessageBox box(QApplication::activeModalWidget());
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QString::fromStdString(source.name + " 属性"));
    box.setStandardButtons(QMessageBox::Ok);
    // Wide enough for its title, which the window manager would cut otherwise.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont bold = box.font();
        bold.setBold(true);
        constexpr int kTitleButtons = 120;
        constexpr int kWidest = 640;
        const int width = std::min(
            QFontMetrics(bold).horizontalAdvance(box.windowTitle()) + kTitleButtons, kWidest);
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }

    if (source.kind == StreamKind::kTestPattern) {
        box.setText(BoxText(description, {}));
    } else {
        box.setText(BoxText(description, source.kind == StreamKind::kFile ? "正在打开文件……"
                                                                          : "正在检查能否连接……"));
        // Ends with the box: a source still being tried then is given up.
        auto* tester = new SourceTester(&box);
        QObject::connect(tester, &SourceTester::finished, &box,
                         [&box, description, kind = source.kind](const SourceProbeResult& r) {
                             box.setText(BoxText(description, SourceTestText(r, kind)));
                         });
        constexpr int kNoPicture = 1;
        tester->Start(source, cv::Size(kNoPicture, kNoPicture));
    }
    box.exec();
}
