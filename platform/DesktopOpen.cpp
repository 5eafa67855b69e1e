#include "platform/DesktopOpen.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <mutex>

namespace platform {

namespace {

std::mutex& OpenerMutex() {
    static std::mutex m;
    return m;
}

std::function<bool(const std::string&)>& Opener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

bool OpenThroughQt(const std::string& target) {
    const QString text = QString::fromStdString(target);
    QUrl url;
    if (target.starts_with('/')) {
        url = QUrl::fromLocalFile(text);
    } else {
        url = QUrl(text, QUrl::StrictMode);
        // Anything without a scheme is left to the caller's own fallback, as given.
        if (!url.isValid() || url.scheme().isEmpty()) {
            return false;
        }
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace

bool OpenWithDesktop(const std::string& target) {
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard lock(OpenerMutex());
        opener = Opener();
    }
    if (opener) {
        return opener(target);
    }
    return OpenThroughQt(target);
}

void SetDesktopOpener(std::function<bool(const std::string&)> opener) {
    std::lock_guard lock(OpenerMutex());
    Opener() = std::move(opener);
}

}  // namespace platform
