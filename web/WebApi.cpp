#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "shell/EventSettings.h"
#include "web/FormFields.h"
#include "web/Jpeg.h"
#include "web/Responses.h"
#include "web/StationPort.h"
#include "web/WebLog.h"
#include "web/WebSite.h"

namespace web {

namespace {

// An activity strip is sent as at most this many bars.
constexpr int kFrameMaxWidth = 1280;
constexpr int kFrameQuality = 85;
constexpr auto kDecodeWait = std::chrono::milliseconds(10000);

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 1;  // after the leading '/'
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        parts.push_back(path.substr(at, slash == std::string::npos ? slash : slash - at));
        if (slash == std::string::npos) {
            break;
        }
        at = slash + 1;
    }
    return parts;
}

std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

const char* StateName(CameraState state) {
    switch (state) {
        case CameraState::kRecording:
            return "recording";
        case CameraState::kLiveOnly:
            return "live";
        case CameraState::kLost:
            return "lost";
        default:
            return "waiting";
    }
}

// The day a request asks for: today when it names none; none when it names no day.
std::optional<std::string> RequestedDay(const HttpRequest& request) {
    const std::optional<std::string> day = request.Query("day");
    if (!day) {
        return Today();
    }
    return IsDay(*day) ? day : std::nullopt;
}

// "HH:MM:SS" plus seconds, within the day.
QString TimeAfter(const std::string& start, int seconds) {
    int h = 0;
    int m = 0;
    int s = 0;
    if (std::sscanf(start.c_str(), "%d:%d:%d", &h, &m, &s) != 3) {
        return {};
    }
    const int total = (h * 3600 + m * 60 + s + seconds) % 86400;
    return QString::asprintf("%02d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
}

QJsonObject RecordingJson(const RecordingInfo& r) {
    QJsonObject o;
    o["id"] = static_cast<qint64>(r.id);
    o["camera"] = r.camera;
    o["name"] = QString::fromStdString(r.cameraName);
    o["start"] = QString::fromStdString(r.startTime);
    o["seconds"] = std::round(r.seconds * 10) / 10;
    o["bytes"] = static_cast<qint64>(r.bytes);
    QJsonArray motion;
    QJsonArray faces;
    for (size_t b = 0; b < r.motion.size() && b < static_cast<size_t>(kStripBars); ++b) {
        motion.append(std::round(static_cast<double>(r.motion[b]) * 10) / 10);
        faces.append(b < r.faces.size() && r.faces[b] > 0 ? 1 : 0);
    }
    o["strip"] = motion;
    o["faces"] = faces;
    QJsonArray events;
    for (const ActivitySpan& e : r.events) {
        events.append(QJsonObject{{"at", e.start}, {"seconds", e.seconds}});
    }
    o["events"] = events;
    return o;
}

QJsonArray EventsJson(const std::vector<RecordingInfo>& recordings) {
    struct Row {
        QString time;
        QJsonObject json;
    };
    std::vector<Row> rows;
    for (const RecordingInfo& r : recordings) {
        for (const ActivitySpan& e : r.events) {
            const QString time = TimeAfter(r.startTime, e.start);
            rows.push_back({time, QJsonObject{{"recording", static_cast<qint64>(r.id)},
                                              {"camera", r.camera},
                                              {"name", QString::fromStdString(r.cameraName)},
                                              {"time", time},
                                              {"at", e.start},
                                              {"seconds", e.seconds}}});
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.time < b.time; });
    QJsonArray out;
    for (const Row& row : rows) {
        out.append(row.json);
    }
    return out;
}

QJsonObject StatusJson(const StationStatus& status) {
    QJsonObject o;
    o["monitoring"] = status.monitoring;
    o["time"] = QString::fromStdString(Now());
    QJsonArray cameras;
    QJsonArray lost;
    for (size_t i = 0; i < status.cameras.size(); ++i) {
        const CameraStatus& c = status.cameras[i];
        cameras.append(QJsonObject{{"index", static_cast<int>(i)},
                                   {"name", QString::fromStdString(c.name)},
                                   {"state", StateName(c.state)}});
        if (c.state == CameraState::kLost) {
            lost.append(QString::fromStdString(c.name));
        }
    }
    o["cameras"] = cameras;
    o["lostCameras"] = lost;
    o["freeBytes"] =
        status.freeBytes ? QJsonValue(static_cast<qint64>(*status.freeBytes)) : QJsonValue();
    o["segment"] =
        status.monitoring
            ? QJsonValue(QJsonObject{{"start", QString::fromStdString(status.segmentStart)},
                                     {"hours", status.segmentHours}})
            : QJsonValue();
    o["notice"] = QString::fromStdString(status.notice);
    return o;
}

// Only the characters a file name on any system takes.
std::string SafeFileName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ' ' || c == '#' || c == '(' || c == ')' ||
                           c == '.' || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out.empty() ? "recording" : out;
}

}  // namespace

HttpResponse WebSite::Api(const HttpRequest& request, const Caller& caller) {
    const std::vector<std::string> parts = Split(request.path);  // "api", ...
    const bool post = request.method == "POST";
    const size_t n = parts.size();
    if (post) {
        if (n == 2 && parts[1] == "start") {
            return Command(request, caller, "start");
        }
        if (n == 2 && parts[1] == "stop") {
            return Command(request, caller, "stop");
        }
        if (n == 2 && parts[1] == "photos") {
            return Command(request, caller, "photos");
        }
        return JsonError(404, "没有这个接口。");
    }
    if (n == 2 && parts[1] == "session") {
        QJsonObject o;
        o["user"] = QString::fromStdString(caller.user);
        o["token"] = caller.session ? QString::fromStdString(caller.session->token) : QString();
        return JsonResponse(200, o);
    }
    if (n == 2 && parts[1] == "status") {
        return JsonResponse(200, StatusJson(m_port.Status()));
    }
    if (n == 4 && parts[1] == "cameras" && parts[3] == "snapshot.jpg") {
        const std::optional<long long> camera = ParseId(parts[2]);
        if (!camera || *camera >= FrameHub::kMaxCameras) {
            return JsonError(404, "没有这个摄像头。");
        }
        return Snapshot(request, static_cast<int>(*camera));
    }
    if (n == 2 && parts[1] == "days") {
        QJsonArray days;
        for (const std::string& day : m_port.Days()) {
            days.append(QString::fromStdString(day));
        }
        return JsonResponse(
            200, QJsonObject{{"today", QString::fromStdString(Today())}, {"days", days}});
    }
    if (n == 2 && (parts[1] == "recordings" || parts[1] == "events")) {
        const std::optional<std::string> day = RequestedDay(request);
        if (!day) {
            return JsonError(400, "日期应写作 YYYY-MM-DD。");
        }
        const std::vector<RecordingInfo> recordings = m_port.Recordings(*day);
        QJsonObject o;
        o["day"] = QString::fromStdString(*day);
        if (parts[1] == "recordings") {
            QJsonArray list;
            for (const RecordingInfo& r : recordings) {
                list.append(RecordingJson(r));
            }
            o["recordings"] = list;
        }
        o["events"] = EventsJson(recordings);
        // The percent of the picture changed at which a strip's bar counts as an event.
        o["threshold"] = EventShareSetting();
        return JsonResponse(200, o);
    }
    if (n == 4 && parts[1] == "recordings") {
        const std::optional<long long> id = ParseId(parts[2]);
        if (!id) {
            return JsonError(404, "没有这个录像。");
        }
        if (parts[3] == "frame.jpg") {
            return RecordingFrame(request, *id);
        }
        if (parts[3] == "file") {
            return File(request, "video/x-msvideo", true, m_port.OpenRecording(*id));
        }
        return JsonError(404, "没有这个接口。");
    }
    if (n == 2 && parts[1] == "photos") {
        const std::optional<std::string> day = RequestedDay(request);
        if (!day) {
            return JsonError(400, "日期应写作 YYYY-MM-DD。");
        }
        QJsonArray list;
        for (const PhotoInfo& p : m_port.Photos(*day)) {
            list.append(QJsonObject{{"id", QString::fromStdString(p.id)},
                                    {"camera", p.camera},
                                    {"time", QString::fromStdString(p.time)},
                                    {"bytes", static_cast<qint64>(p.bytes)}});
        }
        return JsonResponse(200,
                            QJsonObject{{"day", QString::fromStdString(*day)}, {"photos", list}});
    }
    if (n == 3 && parts[1] == "photos" && parts[2].size() > 4 &&
        parts[2].compare(parts[2].size() - 4, 4, ".jpg") == 0) {
        const std::string id = parts[2].substr(0, parts[2].size() - 4);
        if (!IsPhotoId(id)) {
            return JsonError(404, "没有这张照片。");
        }
        return File(request, "image/jpeg", false, m_port.OpenPhoto(id));
    }
    return JsonError(404, "没有这个接口。");
}

HttpResponse WebSite::Command(const HttpRequest& request, const Caller& caller, const char* what) {
    const std::string command = what;
    CommandResult result = CommandResult::kBusy;
    if (command == "start") {
        result = m_port.Start();
    } else if (command == "stop") {
        result = m_port.Stop();
    } else {
        result = m_port.TakePhotos();
    }
    qCInfo(lcWeb).nospace() << "\"" << what << "\" asked by " << caller.user.c_str() << " from "
                            << request.client.c_str()
                            << (result == CommandResult::kAccepted ? "" : ": not done");
    switch (result) {
        case CommandResult::kAccepted:
            return JsonResponse(202, QJsonObject{{"ok", true}});
        case CommandResult::kAlreadyRunning:
            return JsonError(409, "已经在监控录像。");
        case CommandResult::kNotMonitoring:
            return JsonError(409, command == "photos" ? "没有正在监控的摄像头，未拍取照片。"
                                                      : "没有在监控录像。");
        default:
            return JsonError(503, "本机正忙（正在选择摄像头或退出），请稍后再试。");
    }
}

HttpResponse WebSite::Snapshot(const HttpRequest& request, int camera) {
    const std::shared_ptr<const JpegFrame> frame = m_frames.Latest(camera);
    if (!frame) {
        return JsonError(404, "尚无画面。");
    }
    const std::string tag = "\"f" + std::to_string(frame->number) + "\"";
    HttpResponse response;
    response.headers.emplace_back("ETag", tag);
    if (request.Header("If-None-Match").value_or("") == tag) {
        response.status = 304;
        return response;
    }
    response.contentType = "image/jpeg";
    response.body = frame->jpeg;
    return response;
}

HttpResponse WebSite::RecordingFrame(const HttpRequest& request, long long id) {
    const std::optional<double> at = ParseSeconds(request.Query("t").value_or("0"));
    if (!at) {
        return JsonError(400, "时间应写作秒数，例如 t=12.5。");
    }
    OneAtATime::Turn turn(m_decoding, kDecodeWait);
    if (!turn) {
        return JsonError(503, "服务器忙，请稍后再试。");
    }
    const std::optional<cv::Mat> picture = m_port.RecordingFrame(id, *at);
    turn.Release();
    if (!picture) {
        return JsonError(404, "没有这个录像，或录像无法读取。");
    }
    HttpResponse response;
    response.contentType = "image/jpeg";
    response.body = EncodeJpeg(*picture, kFrameMaxWidth, kFrameQuality);
    if (response.body.empty()) {
        return JsonError(500, "画面无法编码。");
    }
    return response;
}

HttpResponse WebSite::File(const HttpRequest&, const char* contentType, bool download,
                           std::optional<OpenedFile> file) {
    if (!file) {
        return JsonError(404, download ? "没有这个录像文件。" : "没有这张照片。");
    }
    HttpResponse response;
    response.contentType = contentType;
    response.fileSize = file->size;
    response.file = std::move(file->fd);
    const std::string name = SafeFileName(file->name);
    response.headers.emplace_back(
        "Content-Disposition",
        std::string(download ? "attachment" : "inline") + "; filename=\"" + name + "\"");
    return response;
}

}  // namespace web
