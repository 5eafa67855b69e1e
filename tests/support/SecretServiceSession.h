#pragma once

#include <memory>
#include <string>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

class PrivateSessionBus;
class ToolSession;

// A Secret Service of the test's own: a private session bus (dbus-daemon, no activation) with
// gnome-keyring-daemon on it, its login keyring made and unlocked in a temporary folder. While
// it lives, the process's session bus is that one, so nothing reaches the user's own keyring.
// Both programs end with the object.
class SecretServiceSession {
  public:
    SecretServiceSession();
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Empty when the service answers; otherwise why not (a missing program, say).
    const std::string& Problem() const { return m_problem; }

  private:
    TempDir m_dir;
    testsupport::ScopedEnv m_env;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<ToolSession> m_keyring;
    std::string m_problem;
};

// While it lives, the process has a session bus address on which nothing answers: the keyring is
// "not there", and the user's own is never touched.
class NoSecretService {
  public:
    NoSecretService();

  private:
    TempDir m_dir;
    testsupport::ScopedEnv m_env;
};
