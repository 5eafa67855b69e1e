#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A photo in the save folder, "[YYYYMMDDHHMMSS]#n.jpg" or "[YYYYMMDDHHMMSS]#n (k).jpg".
struct PhotoEntry {
    std::string id;        // "YYYYMMDDHHMMSS-n" or "YYYYMMDDHHMMSS-n-k": digits and '-' only
    std::string fileName;  // its name in the save folder
    std::string day;       // "YYYY-MM-DD"
    std::string time;      // "HH:MM:SS"
    int camera = 0;        // the n
    int64_t bytes = 0;
};

// The photo a file name stands for; none for any other name.
std::optional<PhotoEntry> ParsePhotoName(const std::string& name);
// The file name of a photo id, made from the id's numbers; none for anything that is no id.
std::optional<std::string> PhotoFileName(const std::string& id);
// The photos taken on a day ("YYYY-MM-DD") in the save folder, in order, at most `limit`.
std::vector<PhotoEntry> PhotosOfDay(const std::string& saveFolder, const std::string& day,
                                    size_t limit = 2000);
