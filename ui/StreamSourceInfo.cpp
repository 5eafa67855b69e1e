#include "ui/StreamSourceInfo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <opencv2/core/types.hpp>

#include "camera/StreamSource.h"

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

std::string ProbeOutcome(const StreamSourceEntry& source, const std::optional<cv::Size>& size) {
    if (size) {
        return "画面尺寸：" + std::to_string(size->width) + "x" + std::to_string(size->height);
    }
    return source.kind == StreamKind::kFile ? "无法打开此视频文件。" : "无法连接此视频来源。";
}

constexpr const char* kNothingToAdjust = "\n此视频来源没有可调节的属性。";

// What the worker shares with the box: the box may be gone before the probe ends.
struct ProbeState {
    std::mutex mutex;
    QMessageBox* box = nullptr;  // guarded by mutex; cleared when the box closes
};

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

    auto state = std::make_shared<ProbeState>();
    state->box = &box;
    if (source.kind == StreamKind::kTestPattern) {
        box.setText(BoxText(description, {}));
    } else {
        box.setText(BoxText(description, source.kind == StreamKind::kFile ? "正在打开文件……"
                                                                          : "正在检查能否连接……"));
        // tryStart never queues: with every pool thread busy the box says so instead.
        const bool started = QThreadPool::globalInstance()->tryStart([state, source, description] {
            const std::string text =
                BoxText(description,
                        ProbeOutcome(source, StreamSource::Probe(source.source,
                                                                 source.kind == StreamKind::kFile)))
                    .toStdString();
            std::lock_guard lock(state->mutex);
            if (QMessageBox* target = state->box) {
                QMetaObject::invokeMethod(
                    target, [target, text] { target->setText(QString::fromStdString(text)); },
                    Qt::QueuedConnection);
            }
        });
        if (!started) {
            box.setText(BoxText(description, "暂时无法检查此视频来源，请稍后再试。"));
        }
    }
    box.exec();
    std::lock_guard lock(state->mutex);
    state->box = nullptr;
}
