#pragma once

#include "camera/StreamSourceConfig.h"

// Tells the user what a stream source is: its name, kind and address (without credentials) at
// once, from its configuration. Whether it delivers pictures is found out on a worker within a
// few seconds and added to the box when known; the user-interface thread never waits for it.
// Returns when the user closes the box.
void ShowStreamSourceInfo(const StreamSourceEntry& source);
