#pragma once

#include <QLoggingCategory>

// The settings file, the registry store, the log-on entry and web pages.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
