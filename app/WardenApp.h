#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/SharedLibrary.h"

// The application object: loads the settings, binds the skin library and runs the main window.
class CWardenApp {
  public:
    // Runs the whole start-up; returns false, as the process ends once the main window closed.
    bool InitInstance(const std::vector<std::string>& args);

  private:
    platform::SharedLibrary m_skinLibrary;  // never unloaded while the program runs
};
