#pragma once

#include <QLoggingCategory>

// Recording files and the recordings database.
Q_DECLARE_LOGGING_CATEGORY(lcRecording)
// What the library does to the save folder (files entered, removed or left alone, clips), logged
// with monitoring as before.
Q_DECLARE_LOGGING_CATEGORY(lcSaveFolder)
