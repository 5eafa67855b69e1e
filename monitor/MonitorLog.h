#pragma once

#include <QLoggingCategory>

#include "recordings/RecordingsLog.h"

// Monitoring start and stop, cameras, passes, photos, reclamation.
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)
