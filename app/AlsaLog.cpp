#include "app/AlsaLog.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

#include "app/AppLog.h"

namespace {

void LogAlsaMessage(const char* file, int line, const char* function, int err, const char* fmt,
                    ...) {
    if (!lcApp().isDebugEnabled()) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    qCDebug(lcApp).nospace() << "ALSA " << (file ? file : "?") << ":" << line << " ("
                             << (function ? function : "?") << "): " << text
                             << (err != 0 ? QStringLiteral(": %1").arg(snd_strerror(err))
                                          : QString());
}

}  // namespace

void RouteAlsaMessagesToLog() {
    snd_lib_error_set_handler(&LogAlsaMessage);
}
