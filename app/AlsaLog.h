#pragma once

// ALSA prints its library's complaints (no sound card, a missing plug-in, ...) to standard error
// on every sound played; they go to the log at debug level instead.
void RouteAlsaMessagesToLog();
