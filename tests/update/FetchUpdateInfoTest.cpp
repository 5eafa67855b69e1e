#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "support/HttpTestServer.h"
#include "update/UpdateCheck.h"

namespace {

// The record as an earlier check left it.
UpdateInfo Earlier() {
    return {"warden",
            "1999",
            "http://old.example/down",
            "http://old.example/down2",
            "http://old.example/help",
            "bbs0",
            "news0",
            "urgent0"};
}

void ExpectRecord(const UpdateInfo& got, const UpdateInfo& want, const char* name) {
    EXPECT_EQ(got.name, want.name) << name;
    EXPECT_EQ(got.version, want.version) << name;
    EXPECT_EQ(got.downloadUrl, want.downloadUrl) << name;
    EXPECT_EQ(got.downloadUrl2, want.downloadUrl2) << name;
    EXPECT_EQ(got.help, want.help) << name;
    EXPECT_EQ(got.bbs, want.bbs) << name;
    EXPECT_EQ(got.news, want.news) << name;
    EXPECT_EQ(got.urgent, want.urgent) << name;
}

struct FetchCase {
    const char* name;
    HttpReply reply;
    int found;
    UpdateInfo record;  // after the fetch, starting from Earlier()
};

HttpReply Document(std::string body, int status = 200) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

const char* const kFull =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<update>\n"
    "  <soft>\n"
    "    <name>Warden</name>\n"
    "    <version>2014</version>\n"
    "    <downurl>  http://down.example/warden  </downurl>\n"
    "    <downurl2>http://mirror.example/warden</downurl2>\n"
    "    <help>http://help.example/warden</help>\n"
    "    <bbs>http://bbs.example/</bbs>\n"
    "    <news>新版本发布</news>\n"
    "    <urgent>0</urgent>\n"
    "  </soft>\n"
    "</update>\n";

UpdateInfo FullRecord() {
    return {"Warden",
            "2014",
            "http://down.example/warden",
            "http://mirror.example/warden",
            "http://help.example/warden",
            "http://bbs.example/",
            "新版本发布",
            "0"};
}

UpdateInfo With(UpdateInfo info, std::string name, std::string version) {
    info.name = std::move(name);
    info.version = std::move(version);
    return info;
}

}  // namespace

class FetchUpdateInfoTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearProxyVariables(env); }

    testsupport::ScopedEnv env;
    HttpTestServer server;
};

TEST_F(FetchUpdateInfoTest, EachDocumentEndsInItsOutcome) {
    UpdateInfo emptyHelp = With(Earlier(), "Warden", "2014");
    emptyHelp.help.clear();
    UpdateInfo otherSchemes = With(Earlier(), "Warden", "2014");
    otherSchemes.downloadUrl = "javascript:alert(1)";
    otherSchemes.downloadUrl2 = "file:///etc/passwd";
    UpdateInfo bom = With(Earlier(), "Warden", "2014");
    bom.news = "更新";

    HttpReply silent;
    silent.silent = true;
    HttpReply loop{302, "", {"Location: /loop"}, true, false};
    HttpReply toFile{302, "", {"Location: file:///etc/passwd"}, true, false};

    const FetchCase cases[] = {
        {"complete entry", Document(kFull), 1, FullRecord()},
        {"not XML", Document("this is no XML at all\n"), 0, Earlier()},
        {"truncated XML", Document("<update><soft><name>Warden</name><version>2014"), 0, Earlier()},
        {"HTML page", Document("<html><body>maintenance</body></html>"), 0, Earlier()},
        {"empty body", Document(""), 0, Earlier()},
        {"no soft", Document("<update><product><name>Warden</name></product></update>"), 0,
         Earlier()},
        {"soft without name", Document("<update><soft><version>2014</version></soft></update>"), 0,
         Earlier()},
        {"soft deeper than the root's children",
         Document("<update><group><soft><name>Warden</name></soft></group></update>"), 0,
         Earlier()},
        {"other products only",
         Document("<update><soft><name>Wardens</name><version>9</version></soft>"
                  "<soft><name>Other</name></soft></update>"),
         0, Earlier()},
        {"product in the second soft",
         Document("<list><soft><name>Other</name><version>7</version></soft>"
                  "<soft><name>Warden</name><version>2014</version></soft></list>"),
         1, With(Earlier(), "Warden", "2014")},
        {"soft without name is skipped",
         Document("<r><soft><version>7</version></soft>"
                  "<soft><name>Warden</name><version>2014</version></soft></r>"),
         1, With(Earlier(), "Warden", "2014")},
        {"names differing in case: the first wins",
         Document("<r><soft><name>WARDEN</name><version>2014</version></soft>"
                  "<soft><name>warden</name><version>2015</version></soft></r>"),
         1, With(Earlier(), "WARDEN", "2014")},
        {"name padded with blanks and line breaks",
         Document("<r><soft><name>\n \t Warden \r\n </name><version>2014</version></soft></r>"), 1,
         With(Earlier(), "Warden", "2014")},
        {"version 2013 padded with blanks",
         Document("<r><soft><name>Warden</name><version>   2013  </version></soft></r>"), 1,
         With(Earlier(), "Warden", "2013")},
        {"empty help",
         Document("<r><soft><name>Warden</name><version>2014</version><help></help></soft></r>"), 1,
         emptyHelp},
        {"download addresses of other schemes",
         Document("<r><soft><name>Warden</name><version>2014</version>"
                  "<downurl>javascript:alert(1)</downurl><downurl2>file:///etc/passwd</downurl2>"
                  "</soft></r>"),
         1, otherSchemes},
        {"missing elements keep the earlier values",
         Document("<r><soft><name>Warden</name></soft></r>"), 1, With(Earlier(), "Warden", "1999")},
        {"byte-order mark and Chinese text",
         Document("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><soft><name>Warden"
                  "</name><version>2014</version><news>更新</news></soft></r>"),
         1, bom},
        {"404 with an XML body", Document(kFull, 404), 0, Earlier()},
        {"500 with an XML body", Document(kFull, 500), 0, Earlier()},
        {"5 MiB body",
         Document(std::string(kFull) + "<!--" + std::string(5 * 1024 * 1024, 'x') + "-->"), 0,
         Earlier()},
        {"server never answers", silent, 0, Earlier()},
        {"redirect loop", loop, 0, Earlier()},
        {"redirect to file://", toFile, 0, Earlier()},
    };

    server.Route("/loop", loop);
    int index = 0;
    for (const FetchCase& c : cases) {
        const std::string path = "/case" + std::to_string(index++);
        server.Route(path, c.reply);
        UpdateInfo record = Earlier();
        std::mutex mutex;
        EXPECT_EQ(FetchUpdateInfo(server.Url(path), "Warden", record, mutex, 1), c.found) << c.name;
        ExpectRecord(record, c.record, c.name);
    }
}
