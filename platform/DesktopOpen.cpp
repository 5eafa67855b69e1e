/*
 * Opens a file or an address with the user's preferred application through Qt, unless an opener
 * has been set, which then takes every request and decides the result.
 */
#include "platform/DesktopOpen.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "platform/Seam.h"

namespace platform {

namespace {

Seam<bool(const std::string&)>& Opener() {
    static Seam<bool(const std::string&)> seam;
    return seam;
}

bool OpenThroughQt(const std::string& target) {
    const QString text = QString::fromStdString(target);
    QUrl url;
    // Absolute paths are not parsed as URLs, so in "/tmp/a#b.txt" the '#' stays part of the name
    // instead of starting a fragment.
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
    if (const auto opener = Opener().Get()) {
        return opener(target);
    }
    return OpenThroughQt(target);
}

void SetDesktopOpener(std::function<bool(const std::string&)> opener) {
    Opener().Set(std::move(opener));
}

}  // namespace platform
