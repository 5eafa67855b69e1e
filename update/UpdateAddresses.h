#pragma once

#include <string>

// The update document's address: `url` in the settings file's [update] section when it holds an
// http or https address (an administrator's own mirror), else the address built in.
std::string UpdateDocumentAddress(const std::string& iniPath);

// The help page's address: `help` in [update] when it holds an http or https address, else the
// page built in.
std::string ConfiguredHelpAddress(const std::string& iniPath);

// Start-up: makes the configured help page the current one (g_strHelpUrl).
void UseHelpAddressFromSettings(const std::string& iniPath);
