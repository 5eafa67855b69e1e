#pragma once

#include <QLoggingCategory>

// Windows and dialogs: what the user chose that changed something on disk or in the settings.
Q_DECLARE_LOGGING_CATEGORY(lcDialogs)
