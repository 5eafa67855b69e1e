#include "monitor/MonitorLog.h"

Q_LOGGING_CATEGORY(lcRecording, "warden.recording")
