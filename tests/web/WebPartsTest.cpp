// The web page's parts on their own: password hashes, certificates, the settings section, the
// sign-in limit, sessions, the readers of request parts and the shared live pictures.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "support/FakeStation.h"
#include "support/TempDir.h"
#include "web/Certificate.h"
#include "web/FormFields.h"
#include "web/FrameHub.h"
#include "web/PasswordHash.h"
#include "web/SessionStore.h"
#include "web/SignInLimiter.h"
#include "web/WebSettings.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(PasswordHashTest, SaltedSlowHashThatOnlyTheRightPasswordMatches) {
    const auto first = web::HashPassword("geheim 秘密");
    const auto second = web::HashPassword("geheim 秘密");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->rfind("$argon2id$", 0), 0u) << *first;
    EXPECT_NE(*first, *second);  // salted
    EXPECT_EQ(first->find("geheim"), std::string::npos);
    EXPECT_TRUE(web::VerifyPassword(*first, "geheim 秘密"));
    EXPECT_TRUE(web::VerifyPassword(*second, "geheim 秘密"));
    for (const char* wrong : {"", "geheim", "geheim 秘密 ", "Geheim 秘密"}) {
        EXPECT_FALSE(web::VerifyPassword(*first, wrong)) << wrong;
    }
    // A plain password typed into the settings file is no hash and matches nothing.
    EXPECT_FALSE(web::IsPasswordHash("geheim"));
    EXPECT_FALSE(web::VerifyPassword("geheim", "geheim"));
    EXPECT_FALSE(web::VerifyPassword("", ""));
}

TEST(CertificateTest, MadeOnceWithAPrivateKeyAndAFingerprint) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(web::MakeSelfSignedCertificate(dir.File("c.pem"), dir.File("k.pem"), error))
        << error;
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("k.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto material = web::LoadTlsMaterial(dir.File("c.pem"), dir.File("k.pem"), error);
    ASSERT_TRUE(material) << error;
    const auto fingerprint = web::CertificateFingerprint(material->certificatePem);
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->size(), 32u * 3 - 1);
    EXPECT_EQ(web::CertificateFileFingerprint(dir.File("c.pem")), fingerprint);

    // Another pair's key does not belong to this certificate.
    ASSERT_TRUE(web::MakeSelfSignedCertificate(dir.File("c2.pem"), dir.File("k2.pem"), error));
    EXPECT_NE(web::CertificateFileFingerprint(dir.File("c2.pem")), fingerprint);
    EXPECT_FALSE(web::LoadTlsMaterial(dir.File("c.pem"), dir.File("k2.pem"), error));
    EXPECT_FALSE(web::LoadTlsMaterial(dir.File("missing.pem"), dir.File("k.pem"), error));
    EXPECT_FALSE(web::CertificateFingerprint("not a certificate"));
}

TEST(WebSettingsTest, OffByDefaultAndRoundTrip) {
    TempDir dir;
    const std::string ini = dir.File("Warden.ini");
    const web::WebSettings defaults = web::WebSettings::Load(ini);
    EXPECT_FALSE(defaults.enabled);
    EXPECT_EQ(defaults.port, 8443);
    EXPECT_TRUE(defaults.listen.empty());
    EXPECT_TRUE(defaults.tls);
    EXPECT_TRUE(defaults.passwordHash.empty());
    EXPECT_EQ(defaults.CertificatePath(ini), dir.File("web-cert.pem"));
    EXPECT_EQ(defaults.KeyPath(ini), dir.File("web-key.pem"));

    web::WebSettings changed;
    changed.enabled = true;
    changed.port = 9443;
    changed.listen = "127.0.0.1";
    changed.user = "观察员";
    changed.tls = false;
    changed.certFile = "mine.crt";
    changed.keyFile = "/etc/ssl/mine.key";
    ASSERT_TRUE(changed.Save(ini));
    ASSERT_TRUE(web::StorePassword(ini, "abc"));
    web::WebSettings read = web::WebSettings::Load(ini);
    EXPECT_TRUE(web::VerifyPassword(read.passwordHash, "abc"));
    EXPECT_EQ(ReadFileText(ini).find("abc\n"), std::string::npos);
    read.passwordHash.clear();
    EXPECT_EQ(read, changed);
    EXPECT_EQ(read.CertificatePath(ini), dir.File("mine.crt"));
    EXPECT_EQ(read.KeyPath(ini), "/etc/ssl/mine.key");

    // Unusable values read as their defaults.
    WriteFileText(ini, "[web]\nenabled=yes\nport=70000\nuser=\n");
    const web::WebSettings odd = web::WebSettings::Load(ini);
    EXPECT_FALSE(odd.enabled);
    EXPECT_EQ(odd.port, 8443);
    EXPECT_EQ(odd.user, "admin");
}

TEST(SignInLimiterTest, FiveFailuresLockForAMinute) {
    TimePoint now{};
    web::SignInLimiter limiter([&] { return now; });
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(limiter.Failed("10.0.0.1"));
        EXPECT_TRUE(limiter.Allowed("10.0.0.1"));
    }
    EXPECT_TRUE(limiter.Failed("10.0.0.1"));
    EXPECT_FALSE(limiter.Allowed("10.0.0.1"));
    EXPECT_TRUE(limiter.Allowed("10.0.0.2"));  // others go on
    now += 59s;
    EXPECT_FALSE(limiter.Allowed("10.0.0.1"));
    now += 1s;
    EXPECT_TRUE(limiter.Allowed("10.0.0.1"));
    // A new count starts: one more failure does not lock again.
    EXPECT_FALSE(limiter.Failed("10.0.0.1"));
    EXPECT_TRUE(limiter.Allowed("10.0.0.1"));

    // A success clears the count; failures long ago no longer count.
    for (int i = 0; i < 4; ++i) {
        limiter.Failed("10.0.0.3");
    }
    limiter.Succeeded("10.0.0.3");
    EXPECT_FALSE(limiter.Failed("10.0.0.3"));
    for (int i = 0; i < 3; ++i) {
        limiter.Failed("10.0.0.4");
    }
    now += 16min;
    EXPECT_FALSE(limiter.Failed("10.0.0.4"));
    EXPECT_FALSE(limiter.Failed("10.0.0.4"));
}

TEST(SessionStoreTest, RandomIdsThatEndWhenIdle) {
    TimePoint now{};
    web::SessionStore store([&] { return now; }, 30min);
    const auto a = store.Create("admin");
    const auto b = store.Create("admin");
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.session.token, b.session.token);
    EXPECT_NE(a.id, a.session.token);
    EXPECT_GE(a.id.size(), 43u);  // 256 bits
    ASSERT_TRUE(store.Use(a.id));
    EXPECT_EQ(store.Use(a.id)->token, a.session.token);
    EXPECT_FALSE(store.Use(a.id + "x"));
    EXPECT_FALSE(store.Use(""));
    now += 20min;
    EXPECT_TRUE(store.Use(a.id));
    now += 20min;
    EXPECT_TRUE(store.Use(a.id));   // used 20 minutes ago
    EXPECT_FALSE(store.Use(b.id));  // idle for 40
    store.End(a.id);
    EXPECT_FALSE(store.Use(a.id));

    // Too many sessions: the oldest goes.
    std::vector<std::string> ids;
    for (size_t i = 0; i < web::SessionStore::kMaxSessions + 1; ++i) {
        now += 1s;
        ids.push_back(store.Create("admin").id);
    }
    EXPECT_FALSE(store.Use(ids.front()));
    EXPECT_TRUE(store.Use(ids.back()));
}

TEST(FormFieldsTest, OnlyTheDocumentedForms) {
    EXPECT_EQ(web::FormField("user=a%20b&password=x%2By+z", "password"), "x+y z");
    EXPECT_EQ(web::FormField("user=a%20b&password=", "password"), "");
    EXPECT_EQ(web::FormField("user=%E7%A7%98", "user"), "秘");
    EXPECT_FALSE(web::FormField("user=a", "password"));
    EXPECT_FALSE(web::FormField("user=%G1", "user"));
    EXPECT_FALSE(web::FormField("user=%4", "user"));

    const auto basic = web::ParseBasic("Basic YWRtaW46cGE6c3M=");  // admin:pa:ss
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->user, "admin");
    EXPECT_EQ(basic->password, "pa:ss");
    EXPECT_FALSE(web::ParseBasic("Bearer YWRtaW46cGFzcw=="));
    EXPECT_FALSE(web::ParseBasic("Basic !!!"));
    EXPECT_FALSE(web::ParseBasic("Basic YWRtaW4="));  // no colon

    struct IdCase {
        const char* text;
        bool ok;
    };
    for (const IdCase c : {IdCase{"7", true},
                           {"123456789012345678", true},
                           {"1234567890123456789", false},
                           {"-7", false},
                           {"7a", false},
                           {"", false},
                           {"..", false},
                           {"%2F", false}}) {
        EXPECT_EQ(web::ParseId(c.text).has_value(), c.ok) << c.text;
    }
    EXPECT_EQ(web::ParseSeconds("12.5"), 12.5);
    for (const char* bad : {"-1", "1e3", "1.", ".5", "12345678", "1,5", "nan"}) {
        EXPECT_FALSE(web::ParseSeconds(bad)) << bad;
    }
    EXPECT_TRUE(web::IsDay("2024-05-01"));
    for (const char* bad : {"2024-5-01", "20240501", "2024-05-01/..", "../05-01"}) {
        EXPECT_FALSE(web::IsDay(bad)) << bad;
    }
    EXPECT_TRUE(web::IsPhotoId("20240501101500-1-2"));
    for (const char* bad : {"", "../x", "a/b", "a.b", "%2F"}) {
        EXPECT_FALSE(web::IsPhotoId(bad)) << bad;
    }
}

// Many viewers at once get one encoded frame; the next is encoded a fifth of a second later.
TEST(FrameHubTest, EachFrameEncodedOnceForEveryViewer) {
    FakeStation station;
    TimePoint now{};
    std::mutex clock;
    web::FrameHub hub(station, [&] {
        std::lock_guard lock(clock);
        return now;
    });
    constexpr int kViewers = 10;
    std::vector<uint64_t> seen(kViewers);
    {
        std::vector<std::jthread> viewers;
        for (int v = 0; v < kViewers; ++v) {
            viewers.emplace_back([&, v] { seen[v] = hub.Latest(0)->number; });
        }
    }
    EXPECT_EQ(hub.Encoded(), 1u);
    EXPECT_EQ(station.pictures.load(), 1u);
    for (const uint64_t number : seen) {
        EXPECT_EQ(number, seen[0]);
    }
    {
        std::lock_guard lock(clock);
        now += 199ms;
    }
    EXPECT_EQ(hub.Latest(0)->number, seen[0]);
    {
        std::lock_guard lock(clock);
        now += 1ms;
    }
    const auto next = hub.Latest(0);
    EXPECT_GT(next->number, seen[0]);
    EXPECT_EQ(hub.Encoded(), 2u);
    EXPECT_EQ(next->jpeg.substr(0, 2), "\xFF\xD8");
    // Each camera on its own; no camera, no frame.
    EXPECT_NE(hub.Latest(1), nullptr);
    EXPECT_EQ(hub.Latest(2), nullptr);
    EXPECT_EQ(hub.Latest(-1), nullptr);
    EXPECT_EQ(hub.Latest(web::FrameHub::kMaxCameras), nullptr);
    // Monitoring stopped: the last frame is not shown as live any longer.
    station.monitoring = false;
    {
        std::lock_guard lock(clock);
        now += 1s;
    }
    EXPECT_EQ(hub.Latest(0), nullptr);
}

}  // namespace
