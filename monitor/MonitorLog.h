#pragma once

#include <QLoggingCategory>

// Monitoring start and stop, cameras, passes, photos, reclamation.
Q_DECLARE_LOGGING_CATEGORY(lcMonitor)
// Recording files and the recordings database.
Q_DECLARE_LOGGING_CATEGORY(lcRecording)
