#pragma once

#include <memory>
#include <string>

#include "support/TempDir.h"

class ToolSession;

// A session bus of the test's own (dbus-daemon in a temporary folder, starting no services),
// for connections made to its address. The process's own session bus is left as it is.
class PrivateSessionBus {
  public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the bus runs; otherwise why not (dbus-daemon missing, say).
    const std::string& Problem() const { return m_problem; }
    const std::string& Address() const { return m_address; }

  private:
    TempDir m_dir;
    std::unique_ptr<ToolSession> m_bus;
    std::string m_address;
    std::string m_problem;
};
