/*
 * Defines the logging categories, both showing info messages and above by default.
 */
#include "recordings/RecordingsLog.h"

Q_LOGGING_CATEGORY(lcRecording, "warden.recording", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSaveFolder, "warden.monitor", QtInfoMsg)
