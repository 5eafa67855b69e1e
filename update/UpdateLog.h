#pragma once

#include <QLoggingCategory>

#include <string>

// The update check's log: "warden.update".
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

// An address fit for the log: scheme, host, port and path; never user names, passwords, query
// strings or fragments.
QString LoggableAddress(const std::string& address);
