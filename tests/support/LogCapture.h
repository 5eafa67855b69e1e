#pragma once

#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

// Every line Qt logs while it lives (debug lines of the program's categories included), as the
// program prints them; from any thread. One at a time.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;

  private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;  // guarded by m_mutex
    QtMessageHandler m_previous = nullptr;
};
