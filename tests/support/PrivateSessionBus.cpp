#include "support/PrivateSessionBus.h"

#include <unistd.h>

#include <chrono>
#include <vector>

#include "support/ToolSession.h"

namespace {

using namespace std::chrono_literals;

std::string BusConfig(const std::string& socket) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" +
           socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0 && ::access("/bin/dbus-daemon", X_OK) != 0) {
        m_problem = "dbus-daemon is not installed";
        return;
    }
    WriteFileText(m_dir.File("bus.conf"), BusConfig(m_dir.File("bus")));
    m_bus = std::make_unique<ToolSession>(
        "dbus-daemon", std::vector<std::string>{"--config-file=" + m_dir.File("bus.conf"),
                                                "--nofork", "--print-address=1"});
    const auto address = m_bus->ReadLine(20s);
    if (!address || address->empty()) {
        m_problem = "the private session bus did not start";
        return;
    }
    m_address = *address;
}

PrivateSessionBus::~PrivateSessionBus() = default;
