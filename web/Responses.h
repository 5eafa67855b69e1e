#pragma once

#include <string>

#include "web/HttpServer.h"

class QJsonObject;

namespace web {

struct StaticFile;

HttpResponse TextResponse(int status, const std::string& text);
HttpResponse JsonResponse(int status, const QJsonObject& object);
// {"ok": false, "error": text}
HttpResponse JsonError(int status, const std::string& text);
// 303 See Other to a path of this site.
HttpResponse Redirect(const std::string& path);
// 404 for no file.
HttpResponse StaticResponse(const StaticFile* file);

// What every answer carries: no framing by other sites, scripts and styles from this site alone
// (none inline), no guessing of types, no referrer, nothing kept in caches.
void AddSecurityHeaders(HttpResponse& response);

// A Set-Cookie value for the session id: HttpOnly, SameSite=Strict, Secure under TLS; an empty
// id clears the cookie.
std::string SessionCookie(const std::string& name, const std::string& id, bool tls);

}  // namespace web
