#pragma once

#include <QLoggingCategory>

// Recording files: opened, closed, and what went wrong while writing them.
Q_DECLARE_LOGGING_CATEGORY(lcRecording)
