#include "ui/OptionsChanges.h"

#include "shell/Settings.h"

namespace {

struct IntOption {
    const char* key;
    int (*value)(const CAppSettings&);
};

constexpr IntOption kIntOptions[] = {
    {"main/row", [](const CAppSettings& s) { return s.m_nRows; }},
    {"main/col", [](const CAppSettings& s) { return s.m_nCols; }},
    {"main/ssdevdlg", [](const CAppSettings& s) { return s.m_nShowDevDlg; }},
    {"main/tmlabel", [](const CAppSettings& s) -> int { return s.m_nTimeLabel; }},
    {"main/fps", [](const CAppSettings& s) { return s.m_nFps; }},
    {"auto/run", [](const CAppSettings& s) { return s.m_nAutoRun; }},
    {"auto/hide", [](const CAppSettings& s) { return s.m_nAutoHide; }},
    {"auto/record", [](const CAppSettings& s) { return s.m_nAutoRecord; }},
    {"main/rinterval", [](const CAppSettings& s) { return s.m_nSegmentHours; }},
    {"detect/face", [](const CAppSettings& s) { return s.m_nFaceDetect.load(); }},
};

}  // namespace

std::vector<std::string> ChangedOptions(const CAppSettings& before, const CAppSettings& after) {
    std::vector<std::string> changes;
    for (size_t i = 0; i < std::size(kIntOptions); ++i) {
        const IntOption& option = kIntOptions[i];
        const int was = option.value(before);
        const int now = option.value(after);
        if (was != now) {
            changes.push_back(std::string(option.key) + " " + std::to_string(was) + " -> " +
                              std::to_string(now));
        }
        // The folder sits between the columns and the selection prompt, as in the dialog.
        if (i == 1 && before.m_strSavePath != after.m_strSavePath) {
            changes.push_back("main/savepath \"" + before.m_strSavePath + "\" -> \"" +
                              after.m_strSavePath + "\"");
        }
    }
    return changes;
}
