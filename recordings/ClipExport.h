#pragma once

#include <functional>
#include <string>
#include <vector>

// One recording's share of a clip: the seconds [from, to) of the file, and where the file's own
// start lies on the clip's timeline (seconds from the clip's first moment; negative for a file
// that began before it).
struct ClipPart {
    std::string path;
    double from = 0;
    double to = 0;
    double at = 0;
};

struct ClipResult {
    bool ok = false;
    std::string path;  // the file written
    std::string why;   // what went wrong, for the user
    // Seconds of pictures before the first moment asked for: the clip begins at the key frame
    // before it, and players that honour the file's edit list skip them.
    double leadIn = 0;
    double seconds = 0;  // the length written, from the first moment asked for
    // Parts left out: their pictures differ in size or kind from the first part's.
    int partsLeftOut = 0;
};

// Writes the parts, one after the other, into one MP4 file `target` (or "target (2).mp4", ...:
// nothing is ever overwritten), copying the recordings' video stream without decoding it. The
// first part is copied from its key frame at or before `from`; an edit list starts playing at
// `from` itself. Returns false (the partial file removed) when nothing could be written.
// `cancelled` is asked between packets.
ClipResult ExportClip(const std::vector<ClipPart>& parts, const std::string& target,
                      const std::function<bool()>& cancelled = {});
