#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/SharedLibrary.h"

class QTranslator;

// The application object: loads the settings, binds the skin library and runs the main window.
class CWardenApp {
  public:
    // Runs the whole start-up; returns false, as the process ends once the main window closed.
    bool InitInstance(const std::vector<std::string>& args);

    CWardenApp();
    ~CWardenApp();

  private:
    std::unique_ptr<QTranslator> m_qtTranslator;
    platform::SharedLibrary m_skinLibrary;  // never unloaded while the program runs
};
