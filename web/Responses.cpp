/*
 * Builds the kinds of answer the site gives, as plain HttpResponse values. The builders set
 * status, type and body but not the security headers; AddSecurityHeaders adds those to a finished
 * response in a separate step.
 */
#include "web/Responses.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "web/StaticFiles.h"

namespace web {

namespace {

// Starts from 'none' and opens only what is listed, so a new kind of resource needs its own entry.
// Images may also come from blob: URLs made by the page's scripts.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// Compares names with exact letter case, so "cache-control" would not be found as "Cache-Control".
bool HasHeader(const HttpResponse& response, const char* name) {
    for (const auto& header : response.headers) {
        if (header.first == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

HttpResponse TextResponse(int status, const std::string& text) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text + "\n";
    return response;
}

HttpResponse JsonResponse(int status, const QJsonObject& object) {
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json; charset=utf-8";
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    response.body.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    return response;
}

HttpResponse JsonError(int status, const std::string& text) {
    QJsonObject object;
    object["ok"] = false;
    object["error"] = QString::fromStdString(text);
    return JsonResponse(status, object);
}

HttpResponse Redirect(const std::string& path) {
    HttpResponse response;
    // 303 makes the browser fetch the new path with GET, even after a POST.
    response.status = 303;
    response.contentType = "text/plain; charset=utf-8";
    response.headers.emplace_back("Location", path);
    return response;
}

HttpResponse StaticResponse(const StaticFile* file) {
    if (file == nullptr) {
        return TextResponse(404, "not found");
    }
    // The status keeps its default of 200.
    HttpResponse response;
    response.contentType = file->contentType;
    response.body = file->content;
    return response;
}

// Appends without looking for earlier copies, except for Cache-Control, so call it once per
// response. A Cache-Control already set wins over no-store.
void AddSecurityHeaders(HttpResponse& response) {
    response.headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    if (!HasHeader(response, "Cache-Control")) {
        response.headers.emplace_back("Cache-Control", "no-store");
    }
}

std::string SessionCookie(const std::string& name, const std::string& id, bool tls) {
    std::string cookie = name + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
    if (tls) {
        cookie += "; Secure";
    }
    // Max-Age=0 makes the browser drop the cookie at once; the name and path must match those it
    // was set with.
    if (id.empty()) {
        cookie += "; Max-Age=0";
    }
    return cookie;
}

}  // namespace web
