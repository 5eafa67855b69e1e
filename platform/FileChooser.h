#pragma once

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace platform {

// What the file dialog is asked for.
struct FileChoice {
    std::string title;
    std::string folder;  // where it opens; empty: the user's home
    std::string filter;  // Qt's filter text, e.g. "视频文件 (*.mp4 *.avi);;所有文件 (*)"
};

// Lets the user pick an existing file with the desktop's own file dialog; the chosen path, or
// none when the dialog was cancelled.
std::optional<std::string> ChooseFileToOpen(QWidget* owner, const FileChoice& choice);

// Lets the user pick a folder (choice.filter unused); none when the dialog was cancelled.
std::optional<std::string> ChooseFolder(QWidget* owner, const FileChoice& choice);

// Test seam: while set, the chooser answers in place of the dialog (for files and folders).
void SetFileChooser(std::function<std::optional<std::string>(const FileChoice&)> chooser);

}  // namespace platform
