#pragma once

#include <QLoggingCategory>

// The built-in web page: the server starting and stopping, sign-ins and their failures.
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
