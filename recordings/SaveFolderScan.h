#pragma once

#include <functional>
#include <string>
#include <vector>

// The recordings of the save folder's day folders (<save folder>/YYYYMMDD/*.avi, regular files
// only) that `skip` does not name, oldest first. One without a frame (empty, or only its header:
// killed before its first frame reached the disk) is removed on the way; a file that is no AVI
// file is left alone, and the log says so. Reads the folders and the files' chunk headers only.
std::vector<std::string> FindUnlistedRecordings(
    const std::string& savePath, const std::function<bool(const std::string&)>& skip);
