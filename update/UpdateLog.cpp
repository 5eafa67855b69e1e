#include "update/UpdateLog.h"

#include <QUrl>

Q_LOGGING_CATEGORY(lcUpdate, "warden.update", QtInfoMsg)

QString LoggableAddress(const std::string& address) {
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid()) {
        return QStringLiteral("(not an address)");
    }
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}
