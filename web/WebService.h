#pragma once

#include <memory>
#include <string>

#include "web/WebSettings.h"

namespace web {

class HttpServer;
class StationPort;
class WebSite;

// How the web page stands after the settings were applied.
struct WebServiceState {
    enum Kind { kOff, kRunning, kFailed } kind = kOff;
    bool passwordSet = false;
    std::string address;      // "https://*:8443/" while running
    std::string fingerprint;  // of the certificate in use, under TLS
    std::string problem;      // why it failed, for a person
};

// The built-in web page: starts, restarts and stops the server as the [web] settings say.
class WebService {
  public:
    explicit WebService(StationPort& port);
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    // Brings the server in line with the settings (a change restarts it, which signs everybody
    // out); `iniPath` places the certificate made at the first start.
    WebServiceState Apply(const WebSettings& settings, const std::string& iniPath);
    void Stop();
    const WebServiceState& State() const { return m_state; }
    // The port listened on while running.
    int Port() const;
    WebSite* Site() { return m_site.get(); }

  private:
    StationPort& m_port;
    WebSettings m_applied;
    bool m_hasApplied = false;
    WebServiceState m_state;
    std::unique_ptr<WebSite> m_site;
    std::unique_ptr<HttpServer> m_server;  // after the site it calls
};

// Makes the self-signed certificate when the settings use the made one and it is missing;
// false with the reason.
bool EnsureCertificate(const WebSettings& settings, const std::string& iniPath, std::string& error);

}  // namespace web
