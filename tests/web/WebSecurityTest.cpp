// The web page's security, case by case against the real server over TLS on 127.0.0.1: what a
// request without a session, with a wrong password, from a locked address, with an expired
// session, without its token, with a path of its own or too large gets.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <thread>
#include <regex>

#include "platform/UniqueFd.h"
#include "support/FakeStation.h"
#include "support/WebTestServer.h"

namespace {

using namespace std::chrono_literals;

// What a case works with: a fresh station and server.
struct Scene {
    // Declared before the server, which works on it: members are destroyed in reverse order, so
    // the server goes first and the station is still there while it shuts down.
    FakeStation station;
    std::unique_ptr<WebTestServer> server;

    // The cookie is a whole "name=value" pair. An empty one adds no Cookie header at all, so the
    // cases without a session really send none.
    HttpAnswer Get(const std::string& path, const std::string& cookie = {}) {
        HttpCall call = server->Request("GET", path);
        if (!cookie.empty()) {
            call.headers.push_back("Cookie: " + cookie);
        }
        return Call(call);
    }
    // Adds no token of its own: a case that means to be accepted passes X-Warden-Token in headers,
    // and one that leaves it out tests the refusal.
    HttpAnswer Post(const std::string& path, const std::string& cookie,
                    const std::vector<std::string>& headers = {}) {
        HttpCall call = server->Request("POST", path);
        // This assignment replaces the whole header list, so the cookie has to be appended after
        // it.
        call.headers = headers;
        if (!cookie.empty()) {
            call.headers.push_back("Cookie: " + cookie);
        }
        return Call(call);
    }
    // Sends the credentials with this one call and no cookie, so the answer depends on Basic alone
    // and not on an earlier sign-in.
    HttpAnswer Basic(const std::string& method, const std::string& path, const std::string& user,
                     const std::string& password) {
        HttpCall call = server->Request(method, path);
        call.user = user;
        call.password = password;
        return Call(call);
    }
};

// One row of the table. The request may make several calls and check them itself; only the answer
// it returns is held against status and then handed to check.
struct SecurityCase {
    const char* name;
    std::function<HttpAnswer(Scene&)> request;
    int status;  // 0: no HTTP answer at all
    // Runs last, while the server is still up, so it may read the station's counters or send
    // further requests.
    std::function<void(Scene&, const HttpAnswer&)> check = nullptr;
    // Handed to the server before it starts. Rows that leave it out run with the defaults.
    WebTestServer::Options options = {};
};

const std::string kUser = WebTestServer::kUser;
const std::string kPassword = WebTestServer::kPassword;

// A refused sign-in must neither set the session cookie nor hand out a token. The quotes are part
// of the search, so it is the key "token" that must be absent, not the mere word.
void NotSignedIn(Scene&, const HttpAnswer& answer) {
    EXPECT_TRUE(answer.SetCookie(web::WebSite::kTlsCookie).empty());
    EXPECT_EQ(answer.body.find("\"token\""), std::string::npos);
}

// Looks at what the station was asked for, not only at the answer. regex_match has to cover the
// whole string: "recording 7" passes, while "recording -7" or a photo name with a slash, dot or
// percent sign fails. An empty list passes too, since a request refused before it reaches the
// station is just as good.
void AskedNothingButIds(Scene& scene, const HttpAnswer&) {
    const std::regex plain("(frame|recording) [0-9]+|photo [0-9A-Za-z-]+");
    for (const std::string& asked : scene.station.Asked()) {
        EXPECT_TRUE(std::regex_match(asked, plain)) << asked;
    }
}

// Every row runs against its own station and server, so failures, locks and sessions of one case
// never reach the next and the order of the rows doesn't matter. The fields are name, request,
// status, check and options.
const SecurityCase kCases[] = {
    // Nothing but the sign-in page and its files without a session.
    {"SignInPageIsOpen", [](Scene& s) { return s.Get("/login"); }, 200},
    {"SignInScriptIsOpen", [](Scene& s) { return s.Get("/static/login.js"); }, 200},
    {"StyleSheetIsOpen", [](Scene& s) { return s.Get("/static/style.css"); }, 200},
    {"LiveGridNeedsSignIn", [](Scene& s) { return s.Get("/"); }, 303,
     [](Scene&, const HttpAnswer& a) { EXPECT_EQ(a.Header("location"), "/login"); }},
    {"StatusPageNeedsSignIn", [](Scene& s) { return s.Get("/status"); }, 303},
    {"RecordingsPageNeedsSignIn", [](Scene& s) { return s.Get("/recordings"); }, 303},
    {"PageScriptNeedsSignIn", [](Scene& s) { return s.Get("/static/live.js"); }, 303},
    {"StatusApiNeedsSignIn", [](Scene& s) { return s.Get("/api/status"); }, 401,
     [](Scene&, const HttpAnswer& a) {
         // rfind with position 0 can only match at the very start, so this is a prefix test: 0
         // when the header begins with "Basic ", npos otherwise.
         EXPECT_EQ(a.Header("www-authenticate").rfind("Basic ", 0), 0u);
         EXPECT_EQ(a.body.find("monitoring"), std::string::npos);
     }},
    {"SnapshotNeedsSignIn", [](Scene& s) { return s.Get("/api/cameras/0/snapshot.jpg"); }, 401,
     [](Scene& s, const HttpAnswer&) { EXPECT_EQ(s.station.pictures.load(), 0u); }},
    {"RecordingFileNeedsSignIn", [](Scene& s) { return s.Get("/api/recordings/7/file"); }, 401,
     [](Scene& s, const HttpAnswer&) { EXPECT_TRUE(s.station.Asked().empty()); }},
    {"StartNeedsSignIn", [](Scene& s) { return s.Post("/api/start", ""); }, 401,
     [](Scene& s, const HttpAnswer&) { EXPECT_EQ(s.station.starts.load(), 0); }},
    {"MadeUpSessionIsNoSession",
     [](Scene& s) {
         // Nobody has signed in to this fresh server, so no session can belong to the cookie,
         // whatever its value.
         return s.Get("/api/status",
                      "__Host-warden-session=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
     },
     401},

    // Wrong credentials, on the page and with Basic.
    {"WrongPassword", [](Scene& s) { return s.server->SignIn(kUser, "wrong"); }, 401, NotSignedIn},
    {"WrongUser", [](Scene& s) { return s.server->SignIn("root", kPassword); }, 401, NotSignedIn},
    {"EmptyForm",
     [](Scene& s) {
         // Sends neither a user nor a password field. Missing fields have to count as a failed
         // sign-in with 401.
         HttpCall call = s.server->Request("POST", "/login");
         return Call(call);
     },
     401, NotSignedIn},
    {"WrongBasicPassword", [](Scene& s) { return s.Basic("GET", "/api/status", kUser, "wrong"); },
     401},
    {"RightBasicPassword", [](Scene& s) { return s.Basic("GET", "/api/status", kUser, kPassword); },
     200},
    {"NoPasswordSetNobodySignsIn",
     [](Scene& s) { return s.server->SignIn(kUser, ""); },
     401,
     [](Scene& s, const HttpAnswer& a) {
         // An unset password must not match the empty one typed here. The page has to say that no
         // password for remote viewing has been set.
         NotSignedIn(s, a);
         EXPECT_NE(a.body.find("尚未设置远程查看密码"), std::string::npos);
     },
     {.tls = true, .password = false}},

    // Five failures lock the address for a minute, page and Basic alike, right password or not.
    {"LockedAfterFiveFailures",
     [](Scene& s) {
         // The fifth failure itself still gets 401; the lock shows from the sixth request on,
         // which is refused although its password is right.
         for (int i = 0; i < 5; ++i) {
             EXPECT_EQ(s.server->SignIn(kUser, "wrong").status, 401);
         }
         return s.server->SignIn(kUser, kPassword);
     },
     429,
     [](Scene& s, const HttpAnswer& a) {
         NotSignedIn(s, a);
         // The case never advances the clock, so the full minute is still to wait. The Basic call
         // after it shows that the lock holds for both ways in.
         EXPECT_EQ(a.Header("retry-after"), "60");
         EXPECT_EQ(s.Basic("GET", "/api/status", kUser, kPassword).status, 429);
     }},
    {"BasicFailuresLockThePageToo",
     [](Scene& s) {
         // Three failures here and two on the page make five. FourFailuresDoNotLock shows that
         // fewer than five don't lock, so the 429 can only come from one count shared by both ways
         // in.
         for (int i = 0; i < 3; ++i) {
             EXPECT_EQ(s.Basic("GET", "/api/status", kUser, "wrong").status, 401);
         }
         for (int i = 0; i < 2; ++i) {
             EXPECT_EQ(s.server->SignIn(kUser, "wrong").status, 401);
         }
         return s.server->SignIn(kUser, kPassword);
     },
     429},
    {"LockEndsAfterAMinute",
     [](Scene& s) {
         for (int i = 0; i < 5; ++i) {
             s.server->SignIn(kUser, "wrong");
         }
         // Tries on both sides of the minute: 59 s after the failures the right password is still
         // refused, and at 59 + 2 = 61 s it works. The refused try in between must not start the
         // minute again, or the last sign-in would get 429.
         s.server->Advance(59s);
         EXPECT_EQ(s.server->SignIn(kUser, kPassword).status, 429);
         s.server->Advance(2s);
         return s.server->SignIn(kUser, kPassword);
     },
     303,
     [](Scene&, const HttpAnswer& a) {
         EXPECT_FALSE(a.SetCookie(web::WebSite::kTlsCookie).empty());
     }},
    {"FourFailuresDoNotLock",
     [](Scene& s) {
         // One failure short of the lock, so the fifth attempt, with the right password, is still
         // looked at and signs in.
         for (int i = 0; i < 4; ++i) {
             s.server->SignIn(kUser, "wrong");
         }
         return s.server->SignIn(kUser, kPassword);
     },
     303},

    // Sessions: a cookie that only this site and HTTPS see, ending after idle time and on sign-out.
    {"SessionCookieIsGuarded", [](Scene& s) { return s.server->SignIn(kUser, kPassword); }, 303,
     [](Scene&, const HttpAnswer& a) {
         // Holds the whole header value, the name and id first and the attributes after them,
         // which is why the searches below start with "; ".
         const std::string cookie = a.SetCookie(web::WebSite::kTlsCookie);
         EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
         EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
         EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
         // The cookie name in MadeUpSessionIsNoSession starts with __Host-, a prefix browsers
         // accept only together with Secure, Path=/ and no Domain.
         EXPECT_NE(cookie.find("; Path=/"), std::string::npos) << cookie;
         // 256 random bits in URL-safe base64.
         const std::string id =
             cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
         // Base64 carries 6 bits a character, so 256 bits take 42.7, rounded up to 43 without
         // padding. The id is what stands between the first '=' and the first ';': in "n=abc;
         // Path=/" these are at 1 and 5, which gives 5 - 1 - 1 = 3 characters, "abc".
         EXPECT_TRUE(std::regex_match(id, std::regex("[A-Za-z0-9_-]{43}"))) << id;
         EXPECT_EQ(a.Header("location"), "/");
     }},
    {"EverySignInGetsANewId",
     [](Scene& s) {
         // Each call signs in anew. The first cookie must still work after the second sign-in:
         // sessions stand side by side and a new one doesn't end the old.
         const std::string first = s.server->SessionCookie();
         const std::string second = s.server->SessionCookie();
         EXPECT_NE(first, second);
         return s.Get("/api/status", first);
     },
     200},
    {"SessionEndsAfterIdleTime",
     [](Scene& s) {
         const std::string cookie = s.server->SessionCookie();
         EXPECT_EQ(s.Get("/api/status", cookie).status, 200);
         s.server->Advance(29min);
         EXPECT_EQ(s.Get("/api/status", cookie).status, 200);  // use keeps it alive
         // Counted from the request just before, not from the sign-in: 29 minutes without use left
         // the session alive, 30 end it.
         s.server->Advance(30min);
         return s.Get("/api/status", cookie);
     },
     401},
    {"SignOutEndsTheSession",
     [](Scene& s) {
         const std::string cookie = s.server->SessionCookie();
         const HttpAnswer out =
             s.Post("/logout", cookie, {"X-Warden-Token: " + s.server->TokenOf(cookie)});
         EXPECT_EQ(out.status, 303);
         // Max-Age=0 makes a browser drop the cookie. The request after it sends the old cookie
         // all the same, to show that the server has forgotten the session too.
         EXPECT_NE(out.SetCookie(web::WebSite::kTlsCookie).find("Max-Age=0"), std::string::npos);
         return s.Get("/api/status", cookie);
     },
     401},

    // Changes only by POST with the session's token.
    {"PostWithoutToken", [](Scene& s) { return s.Post("/api/start", s.server->SessionCookie()); },
     403, [](Scene& s, const HttpAnswer&) { EXPECT_EQ(s.station.starts.load(), 0); }},
    {"PostWithWrongToken",
     [](Scene& s) {
         // The token sent below is a real one, but of a second session. It must be refused, as a
         // token counts only together with its own session's cookie.
         const std::string cookie = s.server->SessionCookie();
         // Leaves a start something to do. PostWithToken uses the same setup and does reach one
         // start, so zero starts here is due to the token.
         s.station.monitoring = false;
         return s.Post("/api/start", cookie,
                       {"X-Warden-Token: " + s.server->TokenOf(s.server->SessionCookie())});
     },
     403, [](Scene& s, const HttpAnswer&) { EXPECT_EQ(s.station.starts.load(), 0); }},
    {"PostWithToken",
     [](Scene& s) {
         // The counterpart of the refusals above: with cookie and token from the same session the
         // start gets through, exactly once.
         const std::string cookie = s.server->SessionCookie();
         s.station.monitoring = false;
         return s.Post("/api/start", cookie, {"X-Warden-Token: " + s.server->TokenOf(cookie)});
     },
     202, [](Scene& s, const HttpAnswer&) { EXPECT_EQ(s.station.starts.load(), 1); }},
    {"SignOutWithoutToken",
     [](Scene& s) {
         // The refused sign-out must leave the session as it was, so the same cookie still gets
         // the status afterwards.
         const std::string cookie = s.server->SessionCookie();
         EXPECT_EQ(s.Post("/logout", cookie).status, 403);
         return s.Get("/api/status", cookie);
     },
     200},
    {"GetDoesNotChange", [](Scene& s) { return s.Get("/api/photos", s.server->SessionCookie()); },
     200, [](Scene& s, const HttpAnswer&) { EXPECT_EQ(s.station.photos.load(), 0); }},
    {"OtherMethodsRefused",
     [](Scene& s) {
         // Signed in, so that the 405 is about the method and not about a missing session.
         HttpCall call = s.server->Request("PUT", "/api/start");
         call.headers = {"Cookie: " + s.server->SessionCookie()};
         return Call(call);
     },
     405},
    {"BasicChangeFromAnotherSite",
     [](Scene& s) {
         // Browsers add remembered Basic credentials to requests by themselves, even to those
         // another site's page sets off, so the right password isn't enough for a change. Here the
         // foreign Origin gives the request away; the next case sends no Origin, as a script
         // would, and is accepted.
         HttpCall call = s.server->Request("POST", "/api/photos");
         call.user = kUser;
         call.password = kPassword;
         call.headers = {"Origin: https://evil.example"};
         return Call(call);
     },
     403, [](Scene& s, const HttpAnswer&) { EXPECT_EQ(s.station.photos.load(), 0); }},
    {"BasicChangeFromAScript",
     [](Scene& s) { return s.Basic("POST", "/api/photos", kUser, kPassword); }, 202,
     [](Scene& s, const HttpAnswer&) { EXPECT_EQ(s.station.photos.load(), 1); }},

    // Files by id from the station alone, never by a path from the request.
    {"RecordingPathUp",
     [](Scene& s) {
         // The path cases sign in first, so that their 404 comes from the path and not from a
         // missing session.
         return s.Get("/api/recordings/../../../etc/passwd/file", s.server->SessionCookie());
     },
     404, AskedNothingButIds},
    {"RecordingEncodedPathUp",
     [](Scene& s) {
         // With %2F the slashes stay hidden inside one path segment, so the text can arrive where
         // an id is expected and turn into a path only when decoded. It must not reach the station
         // in either form.
         return s.Get("/api/recordings/..%2F..%2Fetc%2Fpasswd/file", s.server->SessionCookie());
     },
     404, AskedNothingButIds},
    {"RecordingAbsolutePath",
     [](Scene& s) {
         // Decoded, this id begins with a slash. Joined to a folder by std::filesystem, such a
         // path replaces the folder instead of extending it.
         return s.Get("/api/recordings/%2Fetc%2Fpasswd/file", s.server->SessionCookie());
     },
     404, AskedNothingButIds},
    {"RecordingOfNothing",
     [](Scene& s) { return s.Get("/api/recordings/999999/file", s.server->SessionCookie()); }, 404,
     AskedNothingButIds},
    {"RecordingFrameOfNothing",
     [](Scene& s) { return s.Get("/api/recordings/8/frame.jpg?t=1", s.server->SessionCookie()); },
     404},
    {"RecordingNegativeId",
     [](Scene& s) { return s.Get("/api/recordings/-7/file", s.server->SessionCookie()); }, 404,
     AskedNothingButIds},
    {"PhotoPathUp",
     [](Scene& s) {
         // Ends in .jpg like the address of a real photo, so the ending alone must not be enough
         // to get a lookup.
         return s.Get("/api/photos/..%2F..%2Fetc%2Fshadow.jpg", s.server->SessionCookie());
     },
     404, AskedNothingButIds},
    {"PhotoAbsolutePath",
     [](Scene& s) { return s.Get("/api/photos//etc/passwd.jpg", s.server->SessionCookie()); }, 404,
     AskedNothingButIds},
    {"PhotoOfNothing",
     [](Scene& s) { return s.Get("/api/photos/20990101000000-1.jpg", s.server->SessionCookie()); },
     404, AskedNothingButIds},
    {"StaticPathUp",
     [](Scene& s) { return s.Get("/static/../../etc/passwd", s.server->SessionCookie()); }, 404},
    {"RecordingById",
     [](Scene& s) { return s.Get("/api/recordings/7/file", s.server->SessionCookie()); }, 200,
     [](Scene&, const HttpAnswer& a) {
         // This is the text the test body wrote to recording.avi. The download is offered under
         // another name than the file has on disk.
         EXPECT_EQ(a.body, "recording bytes");
         EXPECT_EQ(a.Header("content-disposition"),
                   "attachment; filename=\"20240501 100000 #1.avi\"");
     }},

    // Requests too large for their purpose.
    {"BodyTooLarge",
     [](Scene& s) {
         // A well-formed form, only with more than 1 MiB of password. The 413 tells a refusal for
         // size from the 401 that a wrong password would get.
         HttpCall call = s.server->Request("POST", "/login");
         call.body = "user=admin&password=" + std::string(1 << 20, 'x');
         return Call(call);
     },
     413},
    {"AddressTooLong",
     [](Scene& s) { return s.Get("/api/status?" + std::string(100 * 1024, 'a')); }, 414, nullptr},
    {"HeadersTooLarge",
     [](Scene& s) {
         // Asks for a page that is open to everyone, so nothing but the 64 KiB header can be the
         // reason for a refusal.
         HttpCall call = s.server->Request("GET", "/login");
         call.headers = {"X-Filler: " + std::string(64 * 1024, 'b')};
         return Call(call);
     },
     431},

    // Plain HTTP to the TLS port: no answer, nothing served.
    {"PlainHttpRefused",
     [](Scene& s) {
         // Built by hand instead of with Request, because the scheme has to be plain http on the
         // port that speaks TLS.
         HttpCall call;
         call.url = "http://127.0.0.1:" + std::to_string(s.server->Port()) + "/login";
         return Call(call);
     },
     0},
    // Without TLS, Basic credentials are never looked at.
    {"BasicWithoutTlsRefused",
     [](Scene& s) { return s.Basic("GET", "/api/status", kUser, kPassword); },
     401,
     nullptr,
     {.tls = false, .password = true}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SecurityCase. Without it a failure would print the row as raw bytes.
void PrintTo(const SecurityCase& c, std::ostream* out) {
    *out << c.name;
}

class WebSecurityTest : public testing::TestWithParam<SecurityCase> {};

// Runs one row: sets up the recording, starts the server with the row's options, sends the
// request, then checks the status, the headers common to all pages and last the row's own check.
TEST_P(WebSecurityTest, AnsweredAsItShould) {
    const SecurityCase& c = GetParam();
    Scene scene;
    TempDir dir;
    scene.station.recordingFile = dir.File("recording.avi");
    WriteFileText(scene.station.recordingFile, "recording bytes");
    scene.server = std::make_unique<WebTestServer>(scene.station, c.options);
    // Has to stop the case, not just note a failure: with no server running, a row that expects no
    // answer would pass for the wrong reason.
    ASSERT_TRUE(scene.server->Started());
    const HttpAnswer answer = c.request(scene);
    if (c.status == 0) {
        // No status has to come with an error text, which shows that the call itself failed.
        EXPECT_EQ(answer.status, 0) << answer.body;
        EXPECT_FALSE(answer.error.empty());
    } else if (c.status == 414 || c.status == 431) {
        // The library refuses with one of the two, or closes: never an answer with content.
        EXPECT_TRUE(answer.status == 414 || answer.status == 431 || answer.status == 0)
            << answer.status;
    } else {
        EXPECT_EQ(answer.status, c.status) << answer.body << answer.error;
    }
    if (answer.status != 0 && answer.status != 414 && answer.status != 431) {
        // Every answer but the library's own refusals of oversized heads forbids framing, inline
        // and foreign scripts, and type guessing.
        const std::string policy = answer.Header("content-security-policy");
        EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
        // Searches the whole policy, so the word is ruled out for styles as well as for scripts.
        EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
        EXPECT_EQ(answer.Header("x-frame-options"), "DENY");
        EXPECT_EQ(answer.Header("x-content-type-options"), "nosniff");
    }
    // Rows without a check hold an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.check) {
        c.check(scene, answer);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WebSecurityTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SecurityCase>& info) {
                             // Becomes the last part of the test's name, so row names have to be
                             // unique and may hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// More connections from one address than the server takes are closed at once; the others stay.
TEST(WebConnectionLimitTest, ConnectionsFromOneAddressAreBounded) {
    FakeStation station;
    WebTestServer server(station);
    ASSERT_TRUE(server.Started());
    // Has to stay above the server's limit for one address, or there would be nothing to close.
    constexpr int kOpened = 40;
    std::vector<platform::UniqueFd> sockets;
    for (int i = 0; i < kOpened; ++i) {
        platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(server.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Succeeds for connections over the limit as well: the kernel completes them before the
        // server gets to accept them. The refusal only shows later, as a close, hence the watching
        // below.
        ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockets.push_back(std::move(fd));
    }
    // Watches them all for a moment: the ones over the limit are closed by the server.
    std::vector<bool> ended(sockets.size(), false);
    int closed = 0;
    // Watches for the full time and doesn't stop at the expected number, so that one close too
    // many is noticed as well.
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        std::vector<pollfd> watched;
        for (size_t i = 0; i < sockets.size(); ++i) {
            // poll skips entries with a negative descriptor and sets their revents to 0. That
            // keeps the indexes in step with sockets, and a closed connection, which would stay
            // readable forever, can't turn the loop into a busy one.
            watched.push_back({ended[i] ? -1 : sockets[i].get(), POLLIN, 0});
        }
        // Wakes at least every 200 ms, so the deadline is looked at even when nothing happens.
        if (::poll(watched.data(), watched.size(), 200) <= 0) {
            continue;
        }
        for (size_t i = 0; i < watched.size(); ++i) {
            char byte = 0;
            // Being readable isn't proof of a close, so one byte is read: 0 means the server
            // closed, -1 that the connection was reset, and both count. Data would leave the
            // connection among the open ones.
            if (!ended[i] && watched[i].revents != 0 &&
                ::recv(sockets[i].get(), &byte, 1, 0) <= 0) {
                ended[i] = true;
                ++closed;
            }
        }
    }
    // Exact in both directions: with a limit of 10, for example, 30 of the 40 would have to be
    // closed and 10 left open.
    EXPECT_EQ(closed, kOpened - static_cast<int>(web::HttpServerConfig{}.maxPerAddress));
    // The server serves again once they are gone (as soon as it has seen them close).
    sockets.clear();
    bool served = false;
    // Until the server has noticed the closes, this request comes from an address that is still
    // full and may be turned away. Up to 100 tries, 100 ms apart, give it about ten seconds.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        served = Call(server.Request("GET", "/login")).status == 200;
        if (!served) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(served);
}

}  // namespace
