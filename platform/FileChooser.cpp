#include "platform/FileChooser.h"

#include <QFileDialog>

#include "platform/Seam.h"

namespace platform {

namespace {

Seam<std::optional<std::string>(const FileChoice&)>& Chooser() {
    static Seam<std::optional<std::string>(const FileChoice&)> seam;
    return seam;
}

}  // namespace

std::optional<std::string> ChooseFileToOpen(QWidget* owner, const FileChoice& choice) {
    if (const auto chooser = Chooser().Get()) {
        return chooser(choice);
    }
    const QString path = QFileDialog::getOpenFileName(owner, QString::fromStdString(choice.title),
                                                      QString::fromStdString(choice.folder),
                                                      QString::fromStdString(choice.filter));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

std::optional<std::string> ChooseFolder(QWidget* owner, const FileChoice& choice) {
    if (const auto chooser = Chooser().Get()) {
        return chooser(choice);
    }
    const QString path = QFileDialog::getExistingDirectory(
        owner, QString::fromStdString(choice.title), QString::fromStdString(choice.folder));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

void SetFileChooser(std::function<std::optional<std::string>(const FileChoice&)> chooser) {
    Chooser().Set(std::move(chooser));
}

}  // namespace platform
