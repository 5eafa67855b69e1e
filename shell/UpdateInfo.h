#pragma once

#include <string>

// One product's entry of the update document.
struct UpdateInfo {
    std::string name;
    std::string version;
    std::string downloadUrl;
    std::string downloadUrl2;
    std::string help;
    std::string bbs;
    std::string news;
    std::string urgent;
};
