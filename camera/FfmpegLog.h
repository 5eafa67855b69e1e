#pragma once

// Routes FFmpeg's own messages into the program's log (category warden.camera), errors only, at
// most a few lines every ten seconds: a source sending garbage would otherwise write dozens of
// lines a second. The lines left out are counted in the next one.
void InstallFfmpegLog();
