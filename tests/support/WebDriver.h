#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TempDir;
class ToolSession;

// Debian's headless Chromium driven through chromedriver's WebDriver protocol on 127.0.0.1:
// a browser for the web page's tests, with a new empty profile of its own and no network of
// its own making. Missing tools are told by Problem(), so a test can skip.
class WebDriver {
  public:
    static constexpr const char* kChromium = "/usr/bin/chromium";
    static constexpr const char* kDriver = "/usr/bin/chromedriver";

    // Starts chromedriver and a browser at the window size given; the certificate of the site
    // under test is accepted although no authority signed it.
    WebDriver(int width, int height);
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    bool IsUp() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }

    bool Navigate(const std::string& url);
    std::string CurrentUrl();
    // The element's reference, or empty when there is none.
    std::string Find(const std::string& css);
    bool Click(const std::string& element);
    bool Type(const std::string& element, const std::string& text);
    // Runs a script in the page ("return ..."); its result.
    QJsonValue Run(const std::string& script, const QJsonArray& args = {});
    bool SetWindowSize(int width, int height);
    // The page as a PNG.
    std::string Screenshot();
    // Waits until the condition holds, looking every 100 ms; false when it never did.
    static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

  private:
    QJsonValue Send(const std::string& method, const std::string& path,
                    const QJsonObject& body = {});

    std::string m_problem;
    std::unique_ptr<TempDir> m_profile;
    std::unique_ptr<ToolSession> m_driver;
    int m_port = 0;
    std::string m_session;
};

// A free TCP port on 127.0.0.1 at the moment of asking.
int FreeLocalPort();
