#include "monitor/MonitorLog.h"

Q_LOGGING_CATEGORY(lcMonitor, "warden.monitor", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecording, "warden.recording", QtInfoMsg)
