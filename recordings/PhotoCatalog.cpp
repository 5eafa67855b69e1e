/*
 * Translates between photo file names and ids, and lists a day's photos by reading the save folder
 * afresh on each call. "[20240131093005]#2 (3).jpg" and "20240131093005-2-3" stand for the same
 * photo. The patterns must match the whole text, so an id holding a slash or a dot yields no file
 * name.
 */
#include "recordings/PhotoCatalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <regex>

namespace {

const std::regex& NamePattern() {
    // Camera numbers run from 1 to 9999 and the bracketed number from 2 to 9999, without leading
    // zeros, so a photo has one spelling only. The fourteen digits are not checked as a date.
    static const std::regex pattern(
        R"(\[(\d{14})\]#([1-9]\d{0,3})(?: \(([2-9]|[1-9]\d{1,3})\))?\.jpg)");
    return pattern;
}

const std::regex& IdPattern() {
    static const std::regex pattern(R"((\d{14})-([1-9]\d{0,3})(?:-([2-9]|[1-9]\d{1,3}))?)");
    return pattern;
}

}  // namespace

std::optional<PhotoEntry> ParsePhotoName(const std::string& name) {
    std::smatch m;
    if (!std::regex_match(name, m, NamePattern())) {
        return std::nullopt;
    }
    const std::string stamp = m[1];
    PhotoEntry entry;
    entry.fileName = name;
    entry.camera = std::stoi(m[2]);
    entry.id = stamp + "-" + std::string(m[2]) + (m[3].matched ? "-" + std::string(m[3]) : "");
    entry.day = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2);
    entry.time = stamp.substr(8, 2) + ":" + stamp.substr(10, 2) + ":" + stamp.substr(12, 2);
    return entry;
}

std::optional<std::string> PhotoFileName(const std::string& id) {
    std::smatch m;
    if (!std::regex_match(id, m, IdPattern())) {
        return std::nullopt;
    }
    return "[" + std::string(m[1]) + "]#" + std::string(m[2]) +
           (m[3].matched ? " (" + std::string(m[3]) + ")" : "") + ".jpg";
}

std::vector<PhotoEntry> PhotosOfDay(const std::string& saveFolder, const std::string& day,
                                    size_t limit) {
    std::vector<PhotoEntry> photos;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(saveFolder.c_str()), &::closedir);
    if (!folder) {
        return photos;
    }
    // "2024-01-31" gives "[20240131". The day must have its full length, since substr throws when
    // its start lies past the end.
    const std::string prefix = "[" + day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2);
    while (const dirent* e = ::readdir(folder.get())) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        std::optional<PhotoEntry> entry = ParsePhotoName(name);
        struct stat st {};
        // The link itself is examined, so a symbolic link is skipped even when it leads to a
        // photo.
        if (!entry ||
            ::fstatat(::dirfd(folder.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            continue;
        }
        entry->bytes = st.st_size;
        photos.push_back(std::move(*entry));
    }
    std::sort(photos.begin(), photos.end(),
              [](const PhotoEntry& a, const PhotoEntry& b) { return a.fileName < b.fileName; });
    // The earliest go first: of 2500 photos with a limit of 2000, the first 500 are dropped.
    if (photos.size() > limit) {
        photos.erase(photos.begin(), photos.end() - static_cast<std::ptrdiff_t>(limit));
    }
    return photos;
}
