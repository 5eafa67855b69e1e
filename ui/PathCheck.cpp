#include <sys/stat.h>

#include <QString>

#include <cstring>
#include <string>

#include "platform/MessageBox.h"
#include "ui/PathDialog.h"
#include "ui/UiLog.h"

namespace {

constexpr const char* kInvalidFormat = "The folder:\n\n%1\n\nis invalid. Please reenter.";
constexpr const char* kCannotCreateFormat =
    "The folder:\n\n%1\n\ncan not be created. Please double check.";
constexpr const char* kCreateQuestionFormat =
    "The folder:\n\n%1\n\ndoes not exist. Do you want the folder to be created?";

// The existence test does not tell folders from files.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string WithPath(const char* format, const char* path) {
    return QString::fromUtf8(format).arg(QString::fromUtf8(path ? path : "")).toStdString();
}

void ShowPathError(int result, const char* path, QWidget* owner) {
    platform::ShowMessageBox(owner,
                             WithPath(result == 1 ? kInvalidFormat : kCannotCreateFormat, path), {},
                             platform::kMbOk | platform::kMbIconWarning);
}

}  // namespace

bool CPathDialog::IsValidFolderName(const char* name) {
    if (!name || name[0] == '\0') {
        return false;
    }
    const auto isEdge = [](char c) { return c == '\t' || c == ' ' || c == '.'; };
    const size_t length = std::strlen(name);
    if (isEdge(name[0]) || isEdge(name[length - 1])) {
        return false;
    }
    return std::strpbrk(name, "\"*/:<>?\\|") == nullptr;
}

int CPathDialog::CheckPath(const char* path, int bCheckOnly) {
    if (!path) {
        return 1;
    }
    const std::string work(path);
    if (work.empty() || work.size() > kMaxPathBytes || work[0] != '/') {
        return 1;
    }
    if (work.size() == 1) {
        return bCheckOnly || Exists(work) ? 0 : 2;
    }
    size_t start = 1;
    for (;;) {
        size_t end = work.find('/', start);
        const bool last = end == std::string::npos;
        if (last) {
            end = work.size();
        }
        if (!IsValidFolderName(work.substr(start, end - start).c_str())) {
            return 1;
        }
        if (!bCheckOnly) {
            const std::string level = work.substr(0, end);
            // A level that already exists is simply passed; only the test after counts.
            if (::mkdir(level.c_str(), 0777) == 0) {
                qCInfo(lcUi) << "created folder" << QString::fromStdString(level);
            }
            if (!Exists(level)) {
                qCWarning(lcUi) << "cannot create folder" << QString::fromStdString(level);
                return 2;
            }
        }
        if (last) {
            return 0;
        }
        start = end + 1;
    }
}

int CPathDialog::ConfirmPath(const char* path, QWidget* owner) {
    int result = CheckPath(path, 1);
    if (result != 0) {
        ShowPathError(result, path, owner);
        return result;
    }
    if (Exists(path)) {
        return 0;
    }
    if (platform::ShowMessageBox(owner, WithPath(kCreateQuestionFormat, path), {},
                                 platform::kMbYesNo | platform::kMbIconQuestion) !=
        platform::kIdYes) {
        return -1;
    }
    result = CheckPath(path, 0);
    if (result != 0) {
        ShowPathError(result, path, owner);
        return result;
    }
    return 0;
}
