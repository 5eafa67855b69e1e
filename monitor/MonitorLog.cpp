#include "monitor/MonitorLog.h"

Q_LOGGING_CATEGORY(lcMonitor, "warden.monitor", QtInfoMsg)
