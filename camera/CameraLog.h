#pragma once

#include <QLoggingCategory>

// Camera devices and sources: opened, failed, vanished, ended.
Q_DECLARE_LOGGING_CATEGORY(lcCamera)
