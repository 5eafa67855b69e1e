#include "shell/ShellLog.h"

Q_LOGGING_CATEGORY(lcShell, "warden.shell", QtInfoMsg)
