#pragma once

#include <opencv2/core/types.hpp>

#include "camera/StreamSourceConfig.h"

// Tells the user what a stream source is; such a source has nothing to adjust.
void ShowStreamSourceInfo(const StreamSourceEntry& source, cv::Size frameSize);
