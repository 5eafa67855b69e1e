#include "support/LogCapture.h"

#include <QLoggingCategory>
#include <QString>

#include <atomic>

namespace {

std::atomic<LogCapture*>& Active() {
    static std::atomic<LogCapture*> active{nullptr};
    return active;
}

}  // namespace

LogCapture::LogCapture() {
    Active().store(this);
    m_previous = qInstallMessageHandler(&LogCapture::Handle);
    QLoggingCategory::setFilterRules(QStringLiteral("warden.*.debug=true"));
}

LogCapture::~LogCapture() {
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(m_previous);
    Active().store(nullptr);
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void LogCapture::Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogCapture* capture = Active().load();
    if (capture == nullptr) {
        return;
    }
    const std::string line = qFormatLogMessage(type, context, message).toStdString();
    std::lock_guard lock(capture->m_mutex);
    capture->m_lines.push_back(line);
}
