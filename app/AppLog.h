#pragma once

#include <QLoggingCategory>

// Start-up and the end of the process.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
