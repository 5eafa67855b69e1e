#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "support/HttpTestServer.h"
#include "update/DownloadText.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;

class DownloadTextTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearProxyVariables(env); }

    testsupport::ScopedEnv env;
    HttpTestServer server;
};

struct DownloadCase {
    const char* name;
    HttpReply reply;
    uint32_t status;
    std::string text;
};

HttpReply Body(int status, std::string body, bool announceLength = true) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.announceLength = announceLength;
    return reply;
}

HttpReply Silent() {
    HttpReply reply;
    reply.silent = true;
    return reply;
}

const char* const kXmlEntry =
    "<update><soft><name>Warden</name><version>2014</version></soft></update>";

}  // namespace

TEST_F(DownloadTextTest, StatusAndTextFollowTheResponse) {
    const DownloadCase cases[] = {
        {"text lines", Body(200, "a\r\nb\n\nc"), 0, "a\nb\n\nc\n"},
        {"body until close", Body(200, "one\ntwo\n", false), 0, "one\ntwo\n"},
        {"empty 204", Body(204, ""), 0, ""},
        {"exactly 1 MiB", Body(200, std::string(kMiB, 'x'), false), 0,
         std::string(kMiB, 'x') + "\n"},
        {"404 with XML", Body(404, kXmlEntry), 404, ""},
        {"500 with XML", Body(500, kXmlEntry), 500, ""},
        {"5 MiB announced", Body(200, std::string(5 * kMiB, 'x')), kNoResponse, ""},
        {"5 MiB until close", Body(200, std::string(5 * kMiB, 'x'), false), kNoResponse, ""},
        {"1 MiB and a byte", Body(200, std::string(kMiB + 1, 'x'), false), kNoResponse, ""},
        {"never answers", Silent(), kNoResponse, ""},
    };
    int index = 0;
    for (const DownloadCase& c : cases) {
        const std::string path = "/case" + std::to_string(index++);
        server.Route(path, c.reply);
        std::string text = "left over";
        // One second is the shortest wait; the silent server needs it to run out.
        EXPECT_EQ(DownloadText(server.Url(path), text, 1), c.status) << c.name;
        EXPECT_EQ(text.size(), c.text.size()) << c.name;
        EXPECT_TRUE(text == c.text) << c.name;
    }
}

TEST_F(DownloadTextTest, RedirectsAreFollowedWithinHttpOnly) {
    server.Route("/moved", {302, "", {"Location: /final"}, true, false});
    server.Route("/final", Body(200, "<a/>"));
    server.Route("/loop", {302, "", {"Location: /loop"}, true, false});
    server.Route("/to-file", {302, "", {"Location: file:///etc/hostname"}, true, false});

    std::string text;
    EXPECT_EQ(DownloadText(server.Url("/moved"), text, 5), 0u);
    EXPECT_EQ(text, "<a/>\n");

    EXPECT_EQ(DownloadText(server.Url("/loop"), text, 5), kNoResponse);
    EXPECT_TRUE(text.empty());
    // The first request and a handful of redirects, not an endless chase.
    EXPECT_LE(server.Requests().size(), 2u + 1u + 6u);

    EXPECT_EQ(DownloadText(server.Url("/to-file"), text, 5), kNoResponse);
    EXPECT_TRUE(text.empty());
}

TEST_F(DownloadTextTest, OtherSchemesAndDeadAddressesGiveNoResponse) {
    std::string text;
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/x", "javascript:alert(1)",
                                "", "not an address"}) {
        EXPECT_EQ(DownloadText(address, text, 1), kNoResponse) << address;
        EXPECT_TRUE(text.empty()) << address;
    }

    // A port nobody listens on.
    std::string deadUrl;
    {
        HttpTestServer gone;
        deadUrl = gone.Url("/Warden.xml");
    }
    EXPECT_EQ(DownloadText(deadUrl, text, 1), kNoResponse);
}

TEST_F(DownloadTextTest, AgentIsTenRandomDigits) {
    server.Route("/doc", Body(200, "x"));
    std::string text;
    ASSERT_EQ(DownloadText(server.Url("/doc"), text, 5), 0u);
    ASSERT_EQ(DownloadText(server.Url("/doc"), text, 5), 0u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::regex agent(R"(\r\nUser-Agent: (0\.[0-9]{10})(\r\n|$))");
    std::smatch first;
    std::smatch second;
    ASSERT_TRUE(std::regex_search(requests[0], first, agent)) << requests[0];
    ASSERT_TRUE(std::regex_search(requests[1], second, agent)) << requests[1];
    EXPECT_NE(first[1].str(), second[1].str());
}

TEST_F(DownloadTextTest, ProxyComesFromTheEnvironment) {
    const std::string address = "http://update.warden.invalid/svn/trunk/url/Warden.xml";
    server.Route(address, Body(200, kXmlEntry));
    env.Set("http_proxy", server.Url(""));
    std::string text;
    EXPECT_EQ(DownloadText(address, text, 5), 0u);
    EXPECT_EQ(text, std::string(kXmlEntry) + "\n");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].rfind("GET " + address + " HTTP/1.1", 0), 0u);
}

TEST_F(DownloadTextTest, StopEndsAHangingRequestAtOnce) {
    server.Route("/hang", Silent());
    std::promise<uint32_t> result;
    auto done = result.get_future();
    // A receive time-out far beyond the test's patience: only the stop can end it.
    std::jthread worker([&](std::stop_token stop) {
        std::string text;
        result.set_value(DownloadText(server.Url("/hang"), text, 3600, stop));
    });
    ASSERT_TRUE(server.WaitForRequests(1));
    worker.request_stop();
    ASSERT_EQ(done.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(done.get(), kNoResponse);
}

TEST_F(DownloadTextTest, StopRequestedBeforehandFetchesNothing) {
    server.Route("/doc", Body(200, "x"));
    std::stop_source source;
    source.request_stop();
    std::string text;
    EXPECT_EQ(DownloadText(server.Url("/doc"), text, 5, source.get_token()), kNoResponse);
    EXPECT_TRUE(text.empty());
}
