/*
 * Answers the requests to the web page: Handle checks the method, Route picks the answer, and the
 * security headers go on last. The sign-in page and its two files are served to anybody;
 * everything else passes Authenticate first, which returns either a refusal or a filled-in Caller.
 * Browsers are known by a session cookie that SignIn hands out, scripts by Basic credentials on
 * /api/ paths. Both ways of signing in share one limiter, which must be asked before a password is
 * checked and told the outcome afterwards.
 */
#include "web/WebSite.h"

#include "web/FormFields.h"
#include "web/Responses.h"
#include "web/Secrets.h"
#include "web/StationPort.h"
#include "web/WebLog.h"

namespace web {

namespace {

// What the sign-in page says.
constexpr const char* kWrongCredentials = "用户名或密码错误。";
constexpr const char* kTooManyFailures = "登录失败次数过多，请一分钟后再试。";
constexpr const char* kNoPasswordSet =
    "尚未设置远程查看密码，无法登录：请在本机的“选项设置”中设置密码，或运行 warden "
    "--web-password。";
constexpr const char* kBusy = "服务器忙，请稍后再试。";

// Files anybody may have: the sign-in page needs them.
bool IsPublicFile(const std::string& name) {
    // Whole names are compared, so any other name under /static/ falls through to the sign-in
    // check in Route.
    return name == "login.js" || name == "style.css";
}

// The pages a signed-in browser may open, by path.
const char* PageFile(const std::string& path) {
    if (path == "/") {
        return "index.html";
    }
    if (path == "/status") {
        return "status.html";
    }
    if (path == "/recordings") {
        return "recordings.html";
    }
    if (path == "/view") {
        return "view.html";
    }
    return nullptr;
}

// For the log only. The browser gets the same message for a wrong name and a wrong password, so
// the answer does not tell which user names exist.
const char* OutcomeText(Credentials::Outcome outcome) {
    switch (outcome) {
        case Credentials::Outcome::kWrongUser:
            return "an unknown user name";
        case Credentials::Outcome::kWrongPassword:
            return "a wrong password";
        default:
            return "no password set";
    }
}

}  // namespace

// The options are moved into m_options first, and the later members read them from there, not from
// the emptied parameter. Members are initialized in the order the class declares them, so
// m_options must stay declared ahead of those that use it.
WebSite::WebSite(StationPort& port, Options options)
    : m_port(port),
      m_options(std::move(options)),
      m_credentials(m_options.user, m_options.passwordHash),
      m_sessions(m_options.clock, m_options.idleLimit),
      m_limiter(m_options.clock),
      m_frames(port) {}

WebSite::~WebSite() = default;

// Browsers drop a cookie with the __Host- prefix unless it is marked Secure, so plain HTTP needs
// the other name. Setting, reading and clearing the cookie all take the name from here and so
// agree.
std::string WebSite::CookieName() const {
    return m_options.tls ? kTlsCookie : kPlainCookie;
}

HttpResponse WebSite::Handle(const HttpRequest& request) {
    HttpResponse response;
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        response = TextResponse(405, "method not allowed");
        response.headers.emplace_back("Allow", "GET, HEAD, POST");
    } else {
        response = Route(request);
    }
    // Done after both branches, so refusals carry the headers too.
    AddSecurityHeaders(response);
    return response;
}

HttpResponse WebSite::Route(const HttpRequest& request) {
    const std::string& path = request.path;
    // Handle lets only GET, HEAD and POST through, so this is true for HEAD as well.
    const bool get = request.method != "POST";
    if (path == "/login") {
        if (!get) {
            return SignIn(request);
        }
        // A browser that already has a live session goes to the start page instead of signing in
        // again.
        if (m_sessions.Use(request.Cookie(CookieName()).value_or("")).has_value()) {
            return Redirect("/");
        }
        return SignInPage(request, 200, m_credentials.HasPassword() ? "" : kNoPasswordSet);
    }
    const std::string kStatic = "/static/";
    // Must come before Authenticate, since the sign-in page loads these files without a session.
    // The rfind from position 0 is a prefix test: /static/style.css passes it and leaves
    // style.css.
    if (get && path.rfind(kStatic, 0) == 0 && IsPublicFile(path.substr(kStatic.size()))) {
        return StaticResponse(m_static.Find(path.substr(kStatic.size())));
    }

    Caller caller;
    // Everything below runs for a known caller only, and a POST has by then also passed the token
    // check or, with Basic credentials, the check of its origin.
    if (std::optional<HttpResponse> refusal = Authenticate(request, caller)) {
        return std::move(*refusal);
    }
    if (path.rfind("/api/", 0) == 0) {
        return Api(request, caller);
    }
    // Only a POST signs out, so a mere link to /logout cannot; a GET of it ends as 404 below.
    if (path == "/logout" && !get) {
        return SignOut(request, caller);
    }
    if (get && path.rfind(kStatic, 0) == 0) {
        return StaticResponse(m_static.Find(path.substr(kStatic.size())));
    }
    if (const char* page = PageFile(path); get && page != nullptr) {
        return StaticResponse(m_static.Find(page));
    }
    return get ? TextResponse(404, "not found") : TextResponse(405, "method not allowed");
}

// Tries the session cookie first, then Basic credentials, so a live session wins when a request
// brings both.
std::optional<HttpResponse> WebSite::Authenticate(const HttpRequest& request, Caller& caller) {
    const bool api = request.path.rfind("/api/", 0) == 0;
    const bool post = request.method == "POST";
    const std::string id = request.Cookie(CookieName()).value_or("");
    if (std::optional<WebSession> session = m_sessions.Use(id)) {
        // The user is copied before the session is moved into the caller; from then on the token
        // is read from caller.session. A refusal further down may leave the caller filled in, but
        // Route then returns without using it.
        caller.user = session->user;
        caller.sessionId = id;
        caller.session = std::move(session);
        if (post) {
            // A change needs the session's token: another site can make the browser send the
            // cookie, never the token.
            const std::string token = request.Header(kTokenHeader)
                                          .value_or(FormField(request.body, "token").value_or(""));
            if (!SameSecret(token, caller.session->token)) {
                qCWarning(lcWeb) << "a change without its token from" << request.client.c_str()
                                 << "refused:" << request.path.c_str();
                return JsonError(403, "缺少有效的令牌，请刷新页面。");
            }
        }
        return std::nullopt;
    }
    // Basic credentials count for the API alone; pages need a session.
    if (const std::optional<std::string> header = request.Header("Authorization"); header && api) {
        return CheckBasic(request, *header, caller);
    }
    if (api) {
        HttpResponse response = JsonError(401, "需要登录。");
        // The challenge invites a client to send its password, so it is left out when TLS is off,
        // where CheckBasic would refuse the password anyway.
        if (m_options.tls) {
            response.headers.emplace_back("WWW-Authenticate",
                                          "Basic realm=\"Warden\", charset=\"UTF-8\"");
        }
        return response;
    }
    if (!post) {
        return Redirect("/login");
    }
    return TextResponse(401, "sign in first");
}

// The order of the checks matters: a plain connection or an unreadable header is turned away
// before the limiter and without counting as a failed sign-in, and a locked-out client is turned
// away before its password is looked at.
std::optional<HttpResponse> WebSite::CheckBasic(const HttpRequest& request,
                                                const std::string& header, Caller& caller) {
    if (!request.tls) {
        // Credentials in the clear are never looked at.
        return JsonError(401, "只有 HTTPS 连接接受用户名和密码。");
    }
    const std::optional<BasicCredentials> basic = ParseBasic(header);
    if (!basic) {
        return JsonError(401, "需要登录。");
    }
    if (!m_limiter.Allowed(request.client)) {
        return Refused(request);
    }
    const Credentials::Outcome outcome =
        m_credentials.CheckRemembering(basic->user, basic->password);
    // Busy says nothing about the password, so it is not counted against the client.
    if (outcome == Credentials::Outcome::kBusy) {
        return JsonError(503, kBusy);
    }
    if (outcome != Credentials::Outcome::kSignedIn) {
        NoteFailure(request, "with Basic credentials", outcome);
        return JsonError(
            401, outcome == Credentials::Outcome::kNoPassword ? kNoPasswordSet : kWrongCredentials);
    }
    // Reported before the origin check below, because the credentials were right even if the
    // change is then refused.
    m_limiter.Succeeded(request.client);
    if (request.method == "POST") {
        // Browsers remember Basic credentials and send them to any site's form: a change from
        // another site's page is refused.
        const std::string self =
            std::string(request.tls ? "https://" : "http://") + request.Header("Host").value_or("");
        const std::optional<std::string> origin = request.Header("Origin");
        // Origin must match scheme and Host exactly, port included. Scripts usually send neither
        // header and pass.
        if ((origin && *origin != self) ||
            request.Header("Sec-Fetch-Site").value_or("") == "cross-site") {
            qCWarning(lcWeb) << "a change from another site refused for" << request.client.c_str();
            return JsonError(403, "不接受来自其他网站的请求。");
        }
    }
    // The session stays empty, which marks a caller with Basic credentials.
    caller.user = basic->user;
    return std::nullopt;
}

void WebSite::NoteFailure(const HttpRequest& request, const char* how,
                          Credentials::Outcome outcome) {
    // Without a password no guess can succeed, so the attempt is logged but not counted, and the
    // client is not locked out for it.
    if (outcome == Credentials::Outcome::kNoPassword) {
        qCWarning(lcWeb) << "sign-in from" << request.client.c_str()
                         << "refused: no password is set for the web page";
        return;
    }
    qCWarning(lcWeb).nospace() << "sign-in " << how << " from " << request.client.c_str()
                               << " failed: " << OutcomeText(outcome);
    if (m_limiter.Failed(request.client)) {
        qCWarning(lcWeb).nospace()
            << request.client.c_str() << " refused for "
            << static_cast<long long>(SignInLimiter::kLockTime.count()) << " s after "
            << SignInLimiter::kMaxFailures << " failed sign-ins";
    }
}

HttpResponse WebSite::Refused(const HttpRequest& request) {
    qCWarning(lcWeb) << "sign-in from" << request.client.c_str()
                     << "refused: too many failed sign-ins";
    // The form gets the page again; the other way here is CheckBasic, which serves /api/ paths and
    // so answers in JSON. Retry-After below gives the full lock time, not what is left of it.
    HttpResponse response = request.path == "/login" ? SignInPage(request, 429, kTooManyFailures)
                                                     : JsonError(429, kTooManyFailures);
    response.headers.emplace_back("Retry-After", std::to_string(SignInLimiter::kLockTime.count()));
    return response;
}

HttpResponse WebSite::SignInPage(const HttpRequest&, int status, const std::string& message) {
    const StaticFile* page = m_static.Find("login.html");
    HttpResponse response = StaticResponse(page);
    // Without the page, the answer of StaticResponse goes out with its own status.
    if (page != nullptr) {
        response.status = status;
        // Only texts of our own go in; nothing the request brought.
        const std::string marker = "<!--message-->";
        const size_t at = response.body.find(marker);
        // With no message the marker stays in the page, where it is an HTML comment and does not
        // show. The message goes in unescaped, so callers must pass fixed texts.
        if (at != std::string::npos && !message.empty()) {
            response.body.replace(at, marker.size(),
                                  "<p class=\"message\" role=\"alert\">" + message + "</p>");
        }
    }
    return response;
}

HttpResponse WebSite::SignIn(const HttpRequest& request) {
    if (!m_limiter.Allowed(request.client)) {
        return Refused(request);
    }
    const std::string user = FormField(request.body, "user").value_or("");
    std::string password = FormField(request.body, "password").value_or("");
    const Credentials::Outcome outcome = m_credentials.Check(user, password);
    // Overwrites this copy of the password right after the check, ahead of every return below.
    std::fill(password.begin(), password.end(), '\0');
    if (outcome == Credentials::Outcome::kBusy) {
        return SignInPage(request, 503, kBusy);
    }
    if (outcome != Credentials::Outcome::kSignedIn) {
        NoteFailure(request, "on the sign-in page", outcome);
        return SignInPage(
            request, 401,
            outcome == Credentials::Outcome::kNoPassword ? kNoPasswordSet : kWrongCredentials);
    }
    m_limiter.Succeeded(request.client);
    // Create is given only the user name, so the new id owes nothing to a cookie the browser sent
    // along.
    const SessionStore::Created created = m_sessions.Create(user);
    qCInfo(lcWeb) << "user" << user.c_str() << "signed in from" << request.client.c_str();
    // A redirect after the POST keeps a reload from sending the password again.
    HttpResponse response = Redirect("/");
    response.headers.emplace_back("Set-Cookie",
                                  SessionCookie(CookieName(), created.id, m_options.tls));
    return response;
}

HttpResponse WebSite::SignOut(const HttpRequest& request, const Caller& caller) {
    if (!caller.session) {
        return TextResponse(400, "not signed in with a session");
    }
    // Ending the session here, not just clearing the cookie, makes a kept copy of the id useless.
    // The empty cookie below has the same name and so replaces the browser's.
    m_sessions.End(caller.sessionId);
    qCInfo(lcWeb) << "user" << caller.user.c_str() << "signed out from" << request.client.c_str();
    HttpResponse response = Redirect("/login");
    response.headers.emplace_back("Set-Cookie", SessionCookie(CookieName(), "", m_options.tls));
    return response;
}

}  // namespace web
