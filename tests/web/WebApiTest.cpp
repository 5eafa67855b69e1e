// The JSON API and the pages as a script and a browser see them, over TLS against a station
// of the test's own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "support/FakeStation.h"
#include "support/WebTestServer.h"

namespace {

class WebApiTest : public testing::Test {
  protected:
    void SetUp() override {
        station.photoFile = dir.File("photo.jpg");
        WriteFileText(station.photoFile, "\xFF\xD8photo");
        server = std::make_unique<WebTestServer>(station);
        ASSERT_TRUE(server->Started());
        cookie = server->SessionCookie();
        ASSERT_FALSE(cookie.empty());
    }

    HttpAnswer Get(const std::string& path, std::vector<std::string> headers = {}) {
        HttpCall call = server->Request("GET", path);
        call.headers = std::move(headers);
        call.headers.push_back("Cookie: " + cookie);
        return Call(call);
    }
    QJsonObject Json(const std::string& path) {
        const HttpAnswer answer = Get(path);
        EXPECT_EQ(answer.status, 200) << path << answer.body;
        EXPECT_EQ(answer.Header("content-type"), "application/json; charset=utf-8");
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    }
    HttpAnswer Post(const std::string& path) {
        HttpCall call = server->Request("POST", path);
        call.headers = {"Cookie: " + cookie, "X-Warden-Token: " + server->TokenOf(cookie)};
        return Call(call);
    }

    TempDir dir;
    FakeStation station;
    std::unique_ptr<WebTestServer> server;
    std::string cookie;
};

TEST_F(WebApiTest, StatusNamesTheCamerasAndTheirStates) {
    const QJsonObject status = Json("/api/status");
    EXPECT_TRUE(status["monitoring"].toBool());
    const QJsonArray cameras = status["cameras"].toArray();
    ASSERT_EQ(cameras.size(), 2);
    EXPECT_EQ(cameras[0].toObject()["name"].toString(), QStringLiteral("前门"));
    EXPECT_EQ(cameras[0].toObject()["state"].toString(), "recording");
    EXPECT_EQ(cameras[1].toObject()["state"].toString(), "lost");
    EXPECT_EQ(status["lostCameras"].toArray().at(0).toString(), QStringLiteral("后院"));
    EXPECT_EQ(status["freeBytes"].toDouble(), 5e9);
    EXPECT_EQ(status["segment"].toObject()["start"].toString(), "2024-05-01 10:00:00");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(status["time"].toString())
                    .hasMatch());

    station.monitoring = false;
    const QJsonObject idle = Json("/api/status");
    EXPECT_FALSE(idle["monitoring"].toBool());
    EXPECT_TRUE(idle["cameras"].toArray().isEmpty());
    EXPECT_TRUE(idle["segment"].isNull());
}

TEST_F(WebApiTest, SnapshotIsAJpegThatTellsWhenItIsUnchanged) {
    const HttpAnswer first = Get("/api/cameras/0/snapshot.jpg");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.Header("content-type"), "image/jpeg");
    EXPECT_EQ(first.body.substr(0, 2), "\xFF\xD8");
    const std::string tag = first.Header("etag");
    ASSERT_FALSE(tag.empty());
    // Asked again at once: the same frame, not sent again.
    const HttpAnswer again = Get("/api/cameras/0/snapshot.jpg", {"If-None-Match: " + tag});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(Get("/api/cameras/5/snapshot.jpg").status, 404);
    EXPECT_EQ(Get("/api/cameras/x/snapshot.jpg").status, 404);
}

TEST_F(WebApiTest, DaysRecordingsEventsAndPhotos) {
    const QJsonObject days = Json("/api/days");
    EXPECT_EQ(days["days"].toArray().at(0).toString(), FakeStation::kDay);
    EXPECT_FALSE(days["today"].toString().isEmpty());

    const QJsonObject day = Json(std::string("/api/recordings?day=") + FakeStation::kDay);
    const QJsonArray recordings = day["recordings"].toArray();
    ASSERT_EQ(recordings.size(), 1);
    const QJsonObject r = recordings[0].toObject();
    EXPECT_EQ(r["id"].toInt(), FakeStation::kRecordingId);
    EXPECT_EQ(r["camera"].toInt(), 1);
    EXPECT_EQ(r["start"].toString(), "10:00:00");
    EXPECT_EQ(r["seconds"].toDouble(), 20);
    EXPECT_EQ(r["strip"].toArray().size(), 20);
    EXPECT_EQ(r["strip"].toArray().at(6).toDouble(), 12);
    EXPECT_EQ(r["faces"].toArray().at(6).toInt(), 1);
    const QJsonArray events = day["events"].toArray();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].toObject()["time"].toString(), "10:00:05");
    EXPECT_EQ(events[0].toObject()["recording"].toInt(), FakeStation::kRecordingId);
    EXPECT_EQ(events[0].toObject()["seconds"].toInt(), 3);
    EXPECT_EQ(Json(std::string("/api/events?day=") + FakeStation::kDay)["events"].toArray(),
              events);
    EXPECT_TRUE(Json("/api/recordings?day=2000-01-01")["recordings"].toArray().isEmpty());
    EXPECT_EQ(Get("/api/recordings?day=../../etc").status, 400);

    const HttpAnswer frame = Get("/api/recordings/7/frame.jpg?t=12.5");
    EXPECT_EQ(frame.status, 200);
    EXPECT_EQ(frame.body.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(Get("/api/recordings/7/frame.jpg?t=-1").status, 400);

    const QJsonArray photos =
        Json(std::string("/api/photos?day=") + FakeStation::kDay)["photos"].toArray();
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos[0].toObject()["id"].toString(), FakeStation::kPhotoId);
    const HttpAnswer photo = Get(std::string("/api/photos/") + FakeStation::kPhotoId + ".jpg");
    EXPECT_EQ(photo.status, 200);
    EXPECT_EQ(photo.body, "\xFF\xD8photo");
    EXPECT_EQ(photo.Header("content-type"), "image/jpeg");
}

TEST_F(WebApiTest, CommandsAsTheToolbarsAndWhatTheyAnswer) {
    struct Step {
        const char* path;
        int status;
    };
    for (const Step step : {Step{"/api/start", 409},
                            {"/api/photos", 202},
                            {"/api/stop", 202},
                            {"/api/stop", 409},
                            {"/api/photos", 409},
                            {"/api/start", 202}}) {
        EXPECT_EQ(Post(step.path).status, step.status) << step.path;
    }
    EXPECT_EQ(station.starts.load(), 1);
    EXPECT_EQ(station.stops.load(), 1);
    EXPECT_EQ(station.photos.load(), 1);
    // Reading never changes anything.
    EXPECT_EQ(Get("/api/start").status, 404);
    EXPECT_EQ(station.starts.load(), 1);
}

TEST_F(WebApiTest, AScriptUsesBasicCredentials) {
    HttpCall call = server->Request("GET", "/api/status");
    call.user = WebTestServer::kUser;
    call.password = WebTestServer::kPassword;
    const HttpAnswer answer = Call(call);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.SetCookie(web::WebSite::kTlsCookie).empty());
    // Again, now remembered: the same answer.
    EXPECT_EQ(Call(call).status, 200);
    // Basic credentials open the API only, not the pages.
    call.url = server->Url("/");
    EXPECT_EQ(Call(call).status, 303);
}

TEST_F(WebApiTest, PagesCarryNoInlineScriptAndWorkWithTheirFiles) {
    const QDir pages(":/web");
    int html = 0;
    for (const QString& name : pages.entryList(QDir::Files)) {
        QFile file(pages.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        if (!name.endsWith(".html")) {
            continue;
        }
        ++html;
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(QRegularExpression("<script(?![^>]*\\ssrc=)").match(text).hasMatch());
        EXPECT_FALSE(QRegularExpression("\\son[a-z]+=", QRegularExpression::CaseInsensitiveOption)
                         .match(text)
                         .hasMatch());
        EXPECT_FALSE(text.contains("style=\""));
        EXPECT_TRUE(text.contains("lang=\"zh-CN\""));
        EXPECT_TRUE(text.contains("name=\"viewport\""));
        // Every file a page names is served.
        QRegularExpressionMatchIterator files =
            QRegularExpression("(?:src|href)=\"(/static/[^\"]+)\"").globalMatch(text);
        while (files.hasNext()) {
            const std::string path = files.next().captured(1).toStdString();
            EXPECT_EQ(Get(path).status, 200) << path;
        }
    }
    EXPECT_EQ(html, 5);
    for (const char* page : {"/", "/status", "/recordings", "/view"}) {
        const HttpAnswer answer = Get(page);
        EXPECT_EQ(answer.status, 200) << page;
        EXPECT_EQ(answer.Header("content-type"), "text/html; charset=utf-8");
    }
    // Signed in, the sign-in page sends the browser on.
    EXPECT_EQ(Get("/login").status, 303);
}

}  // namespace
