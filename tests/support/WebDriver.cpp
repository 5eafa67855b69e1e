#include "support/WebDriver.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QThread>

#include "platform/UniqueFd.h"
#include "support/HttpClient.h"
#include "support/TempDir.h"
#include "support/ToolSession.h"

namespace {

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

}  // namespace

int FreeLocalPort() {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

WebDriver::WebDriver(int width, int height) {
    if (::access(kChromium, X_OK) != 0 || ::access(kDriver, X_OK) != 0) {
        m_problem = "Debian's chromium and chromium-driver are not installed";
        return;
    }
    m_port = FreeLocalPort();
    m_driver = std::make_unique<ToolSession>(
        kDriver, std::vector<std::string>{"--port=" + std::to_string(m_port), "--silent"});
    if (!m_driver->Started()) {
        m_problem = "chromedriver did not start";
        return;
    }
    const bool listening = WaitFor(
        [&] {
            HttpCall call;
            call.url = "http://127.0.0.1:" + std::to_string(m_port) + "/status";
            call.timeoutSeconds = 2;
            return Call(call).status == 200;
        },
        std::chrono::seconds(20));
    if (!listening) {
        m_problem = "chromedriver does not answer";
        return;
    }
    m_profile = std::make_unique<TempDir>();
    QJsonArray args;
    for (const std::string& arg :
         {std::string("--headless=new"), std::string("--no-sandbox"), std::string("--disable-gpu"),
          std::string("--disable-quic"), std::string("--no-first-run"),
          std::string("--disable-background-networking"), std::string("--disable-component-update"),
          std::string("--disable-sync"), std::string("--disable-dev-shm-usage"),
          std::string("--lang=zh-CN"), "--user-data-dir=" + m_profile->Path(),
          "--window-size=" + std::to_string(width) + "," + std::to_string(height)}) {
        args.append(QString::fromStdString(arg));
    }
    const QJsonObject options{{"binary", kChromium}, {"args", args}};
    const QJsonObject capabilities{{"alwaysMatch", QJsonObject{{"browserName", "chrome"},
                                                               {"acceptInsecureCerts", true},
                                                               {"goog:chromeOptions", options}}}};
    const QJsonValue created = Send("POST", "/session", {{"capabilities", capabilities}});
    m_session = created.toObject()["sessionId"].toString().toStdString();
    if (m_session.empty()) {
        m_problem = "the browser did not start: " +
                    QJsonDocument(created.toObject()).toJson(QJsonDocument::Compact).toStdString();
    }
}

WebDriver::~WebDriver() {
    if (!m_session.empty()) {
        Send("DELETE", "");
    }
    if (m_driver) {
        m_driver->Kill();
    }
}

QJsonValue WebDriver::Send(const std::string& method, const std::string& path,
                           const QJsonObject& body) {
    HttpCall call;
    call.method = method;
    call.url = "http://127.0.0.1:" + std::to_string(m_port) +
               (path == "/session" ? path : "/session/" + m_session + path);
    call.headers = {"Content-Type: application/json"};
    call.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    call.timeoutSeconds = 60;
    const HttpAnswer answer = Call(call);
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object()["value"];
}

bool WebDriver::Navigate(const std::string& url) {
    return Send("POST", "/url", {{"url", QString::fromStdString(url)}}).isNull();
}

std::string WebDriver::CurrentUrl() {
    return Send("GET", "/url").toString().toStdString();
}

std::string WebDriver::Find(const std::string& css) {
    const QJsonValue found = Send(
        "POST", "/element", {{"using", "css selector"}, {"value", QString::fromStdString(css)}});
    return found.toObject()[kElementKey].toString().toStdString();
}

bool WebDriver::Click(const std::string& element) {
    return !element.empty() && Send("POST", "/element/" + element + "/click").isNull();
}

bool WebDriver::Type(const std::string& element, const std::string& text) {
    return !element.empty() &&
           Send("POST", "/element/" + element + "/value", {{"text", QString::fromStdString(text)}})
               .isNull();
}

QJsonValue WebDriver::Run(const std::string& script, const QJsonArray& args) {
    return Send("POST", "/execute/sync",
                {{"script", QString::fromStdString(script)}, {"args", args}});
}

bool WebDriver::SetWindowSize(int width, int height) {
    return Send("POST", "/window/rect", {{"width", width}, {"height", height}}).isObject();
}

std::string WebDriver::Screenshot() {
    const QByteArray png = QByteArray::fromBase64(Send("GET", "/screenshot").toString().toLatin1());
    return png.toStdString();
}

bool WebDriver::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}
