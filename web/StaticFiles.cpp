#include "web/StaticFiles.h"

#include <QDir>
#include <QFile>

namespace web {

namespace {

std::string TypeOf(const QString& name) {
    if (name.endsWith(".html")) {
        return "text/html; charset=utf-8";
    }
    if (name.endsWith(".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (name.endsWith(".css")) {
        return "text/css; charset=utf-8";
    }
    if (name.endsWith(".svg")) {
        return "image/svg+xml";
    }
    return "application/octet-stream";
}

}  // namespace

StaticFiles::StaticFiles() {
    const QDir folder(QStringLiteral(":/web"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            m_files[name.toStdString()] = {std::string(bytes.constData(), bytes.size()),
                                           TypeOf(name)};
        }
    }
}

const StaticFile* StaticFiles::Find(const std::string& name) const {
    const auto it = m_files.find(name);
    return it == m_files.end() ? nullptr : &it->second;
}

}  // namespace web
