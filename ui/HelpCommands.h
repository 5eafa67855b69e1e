#pragma once

#include <string>

// Where the help commands go. Until a help site is configured (the built-in address is a
// placeholder that never resolves) the local help document answers every help command, and the
// commands that only a site can answer are disabled.

// True when the current help page is a real web address.
bool HelpSiteConfigured();

// The current help page, read under its lock.
std::string CurrentHelpPage();

// The local help document beside the program.
std::string LocalHelpDocument();

// The toolbar's help button: the help site, else the local help document.
void OpenHelp();

// The blog and feedback items: the help site; nothing without one.
void OpenHelpSite();
