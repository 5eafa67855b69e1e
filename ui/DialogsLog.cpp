#include "ui/DialogsLog.h"

Q_LOGGING_CATEGORY(lcDialogs, "warden.dialogs")
