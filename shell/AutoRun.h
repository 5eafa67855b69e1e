#pragma once

#include <string>

// Sets (enable non-zero) or removes the log-on start entry: an XDG autostart file
// "<name>.desktop" whose Exec runs this program (its full path, or an installed program's
// launcher) with `args` as one argument (none when empty), quoted by the Desktop Entry rules. It
// goes to the system-wide autostart folder when that can be written, else to the user's. Removing
// takes it out of both; a missing entry is no error. Returns 0.
int SetAutoRun(const std::string& name, const std::string& args, int enable);

// SetAutoRun for the given executable in place of the running one.
int SetAutoRunFor(const std::string& executablePath, const std::string& name,
                  const std::string& args, int enable);

// The entry's file in the system-wide and the user's autostart folder.
std::string SystemAutoRunFile(const std::string& name);
std::string UserAutoRunFile(const std::string& name);
