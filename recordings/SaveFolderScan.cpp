/*
 * Looks through the day folders directly under the save folder and returns the AVI recordings that
 * `skip` does not claim, ordered by day and then by name. It also deletes files found to hold no
 * frame, so `skip` must claim any file still being written.
 */
#include "recordings/SaveFolderScan.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "recordings/AviContent.h"
#include "recordings/RecordingsLog.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Only the form is checked, not the calendar: "99999999" passes too.
bool IsDayFolderName(const std::string& name) {
    return name.size() == 8 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The size test comes first because the subtraction would wrap around for a shorter text. Case
// matters: "a.AVI" does not end with ".avi".
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A folder that cannot be opened gives no names, the same as an empty one. "." and ".." are
// included, and the callers' name tests drop them. readdir promises no order, hence the sort.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DirPtr dir(::opendir(folder.c_str()));
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> FindUnlistedRecordings(
    const std::string& savePath, const std::function<bool(const std::string&)>& skip) {
    std::vector<std::string> found;
    const std::string root = savePath.back() == '/' ? savePath : savePath + "/";
    for (const std::string& day : Names(root)) {
        if (!IsDayFolderName(day)) {
            continue;
        }
        const std::string folder = root + day + "/";
        for (const std::string& name : Names(folder)) {
            const std::string path = folder + name;
            struct stat st {};
            // `skip` is asked before the content is read, so a claimed file is neither opened nor
            // deleted. Links fail the regular file test.
            if (!EndsWith(name, ".avi") || ::lstat(path.c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode) || skip(path)) {
                continue;
            }
            // A file of zero bytes counts as frameless without being opened.
            const AviContent content =
                st.st_size == 0 ? AviContent::kNoFrame : ReadAviContent(path);
            if (content == AviContent::kNoFrame) {
                // Killed before its first frame reached the disk: nothing there to play.
                if (::unlink(path.c_str()) == 0) {
                    qCInfo(lcSaveFolder) << "removed the recording without a frame" << path.c_str();
                }
                continue;
            }
            if (content == AviContent::kNotAvi) {
                qCWarning(lcSaveFolder) << "left alone" << path.c_str()
                                        << ": not a recording (no AVI header), so not entered";
                continue;
            }
            found.push_back(path);
        }
    }
    return found;
}
