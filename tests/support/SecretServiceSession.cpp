#include "support/SecretServiceSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/SecretStore.h"
#include "support/PrivateSessionBus.h"
#include "support/ToolSession.h"

namespace {

using namespace std::chrono_literals;

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

SecretServiceSession::SecretServiceSession() {
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"}) {
        if (!OnPath(program)) {
            m_problem = std::string(program) + " is not installed";
            return;
        }
    }
    const std::string runtime = m_dir.File("run");
    const std::string home = m_dir.File("home");
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir(home.c_str(), 0700);
    // The keyring's files and control socket go into the temporary folder.
    m_env.Set("HOME", home);
    m_env.Set("XDG_DATA_HOME", home + "/data");
    m_env.Set("XDG_RUNTIME_DIR", runtime);
    m_bus = std::make_unique<PrivateSessionBus>();
    if (!m_bus->Problem().empty()) {
        m_problem = m_bus->Problem();
        return;
    }
    m_env.Set("DBUS_SESSION_BUS_ADDRESS", m_bus->Address());
    // The password on standard input makes and unlocks the login keyring, the default one.
    m_keyring = std::make_unique<ToolSession>(
        "gnome-keyring-daemon",
        std::vector<std::string>{"--foreground", "--unlock", "--components=secrets"});
    m_keyring->Write("test-keyring-password");
    m_keyring->CloseInput();
    const platform::SecretKey probe{"io.github.warden.TestProbe", {{"probe", "1"}}};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Ready once the default keyring exists and takes a secret.
        if (platform::StoreSecret(probe, "probe", "1", 2000ms) == platform::SecretOutcome::kDone) {
            platform::ClearSecret(probe, 2000ms);
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    m_problem = "gnome-keyring-daemon did not answer on the private bus";
}

SecretServiceSession::~SecretServiceSession() {
    m_keyring.reset();
    m_bus.reset();
}

NoSecretService::NoSecretService() {
    m_env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.File("no-bus"));
}
