#include "app/QtTranslations.h"

#include "app/AppLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

std::unique_ptr<QTranslator> InstallQtTranslations() {
    // The interface is Chinese whatever the desktop's language, so Qt's parts are too.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) ||
        !QCoreApplication::installTranslator(translator.get())) {
        qCWarning(lcApp) << "Qt's Chinese translations not found in" << folder
                         << "- standard buttons stay in English";
        return nullptr;
    }
    return translator;
}
