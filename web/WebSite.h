#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "web/Credentials.h"
#include "web/FrameHub.h"
#include "web/HttpServer.h"
#include "web/OneAtATime.h"
#include "web/SessionStore.h"
#include "web/SignInLimiter.h"
#include "web/StaticFiles.h"
#include "web/StationPort.h"

namespace web {

// The web page and its JSON API over a station: signing in and out, sessions, the rate limit
// on failed sign-ins, the token that guards every change, the security headers, and the pages
// and API themselves. Handle is safe from many threads at once.
class WebSite {
  public:
    struct Options {
        std::string user;
        std::string passwordHash;
        bool tls = true;
        // The clock of sessions and the sign-in limit; the steady clock when empty.
        std::function<std::chrono::steady_clock::time_point()> clock;
        std::chrono::seconds idleLimit = SessionStore::kIdleLimit;
    };

    // Names of the session cookie: with TLS the browser keeps it for this host and HTTPS alone.
    static constexpr const char* kTlsCookie = "__Host-warden-session";
    static constexpr const char* kPlainCookie = "warden-session";
    // The header (or form field "token") that carries the session's token with each change.
    static constexpr const char* kTokenHeader = "X-Warden-Token";

    WebSite(StationPort& port, Options options);
    ~WebSite();
    WebSite(const WebSite&) = delete;
    WebSite& operator=(const WebSite&) = delete;

    HttpResponse Handle(const HttpRequest& request);

    FrameHub& Frames() { return m_frames; }
    bool HasPassword() const { return m_credentials.HasPassword(); }

  private:
    // Who is asking: a signed-in browser, or a script with Basic credentials.
    struct Caller {
        std::string user;
        std::string sessionId;
        std::optional<WebSession> session;
    };

    HttpResponse Route(const HttpRequest& request);
    HttpResponse SignInPage(const HttpRequest& request, int status, const std::string& message);
    HttpResponse SignIn(const HttpRequest& request);
    HttpResponse SignOut(const HttpRequest& request, const Caller& caller);
    // A refusal, or nothing with the caller filled in.
    std::optional<HttpResponse> Authenticate(const HttpRequest& request, Caller& caller);
    std::optional<HttpResponse> CheckBasic(const HttpRequest& request, const std::string& header,
                                           Caller& caller);
    // Logs a failed sign-in and counts it against the address.
    void NoteFailure(const HttpRequest& request, const char* how, Credentials::Outcome outcome);
    HttpResponse Refused(const HttpRequest& request);
    HttpResponse Api(const HttpRequest& request, const Caller& caller);
    HttpResponse Command(const HttpRequest& request, const Caller& caller, const char* what);
    HttpResponse Snapshot(const HttpRequest& request, int camera);
    HttpResponse RecordingFrame(const HttpRequest& request, long long id);
    HttpResponse File(const HttpRequest& request, const char* contentType, bool download,
                      std::optional<OpenedFile> file);
    std::string CookieName() const;

    StationPort& m_port;
    const Options m_options;
    Credentials m_credentials;
    SessionStore m_sessions;
    SignInLimiter m_limiter;
    FrameHub m_frames;
    const StaticFiles m_static;
    OneAtATime m_decoding;  // one recording decoded at a time
};

}  // namespace web
