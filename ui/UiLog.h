#pragma once

#include <QLoggingCategory>

// Windows and dialogs: the main window's life and shutdown, and what the user chose that
// changed something on disk or in the settings.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
