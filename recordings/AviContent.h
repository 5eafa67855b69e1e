#pragma once

#include <string>

// What an AVI file holds, as far as deciding whether it is a recording worth keeping goes.
enum class AviContent {
    kFrames,   // a video chunk with its data whole
    kNoFrame,  // an AVI header (or the start of one) and no frame: killed before the first one
    kNotAvi,   // not an AVI file at all
};

// Walks the file's RIFF chunks to the movi list and looks for one video chunk with data. Only
// chunk headers are read, a bounded number of them, and no size the file claims is believed
// beyond its end; a file cut short counts for what it holds. A file too odd to walk in that
// budget counts as holding frames, so it is kept.
AviContent ReadAviContent(const std::string& path);
