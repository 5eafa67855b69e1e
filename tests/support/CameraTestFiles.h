#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "shell/Settings.h"
#include "support/TempDir.h"

// Points the settings store at Warden.ini in a temporary folder for its lifetime.
class ScopedSettingsFile {
  public:
    ScopedSettingsFile();
    ~ScopedSettingsFile();
    ScopedSettingsFile(const ScopedSettingsFile&) = delete;
    ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;

    const std::string& path() const { return m_path; }
    const TempDir& dir() const { return m_dir; }
    // Replaces the file's text.
    void Write(const std::string& text) const;
    // Writes a [sources] section with source0, source1, ... and, where not empty, name0, ...
    void WriteSources(const std::vector<std::string>& sources,
                      const std::vector<std::string>& names = {}) const;

  private:
    TempDir m_dir;
    std::string m_path;
    CAppSettings m_previous;  // every setting as it was, restored at the end
};

// Test video frames: a white band marks the top, a black band the bottom, and the grey level of
// the middle tells the frame number (in steps of kFrameLevelStep, wrapping after kFrameLevels).
inline constexpr int kFrameLevelStep = 20;
inline constexpr int kFrameLevels = 12;
cv::Mat MakeTestFrame(cv::Size size, int index);
// The frame number read back from a (possibly lossy) frame; -1 when the bands are wrong, so a
// frame upside down or garbled never passes.
int ReadTestFrameIndex(const cv::Mat& frame);

// Writes an MJPEG AVI of `frames` test frames; false when the writer is unavailable.
bool WriteTestVideo(const std::string& path, cv::Size size, int frames, double fps);
