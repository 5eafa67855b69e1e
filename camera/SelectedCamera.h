#pragma once

#include <string>

// One camera chosen for monitoring and the size to capture it at.
struct SelectedCamera {
    int nDevice = 0;  // index in the camera enumeration, as CCameraDS::Open takes it
    int nWidth = 0;
    int nHeight = 0;
    std::string strName;  // the list row's text; empty when chosen from the settings
};
