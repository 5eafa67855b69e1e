#include "platform/ImageWindow.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QThread>

#include "platform/DeviceContext.h"

namespace {

QImage Render(const cv::Mat& image, bool bottomUp) {
    QImage picture(image.cols, image.rows, QImage::Format_RGB32);
    picture.fill(Qt::black);
    platform::DeviceContext dc(picture);
    dc.SetDIBitsToDevice(0, 0, image.cols, image.rows, 0, 0, {image, bottomUp});
    return picture;
}

QLabel* FindWindow(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name) {
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                return label;
            }
        }
    }
    return nullptr;
}

}  // namespace

void ShowImageInWindow(const std::string& name, const cv::Mat& image, bool bottomUp) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || image.empty()) {
        return;
    }
    const QString title = QString::fromStdString(name);
    auto show = [title, picture = Render(image, bottomUp)] {
        QLabel* window = FindWindow(title);
        if (window == nullptr) {
            // Owned by Qt: deleted when closed, or when the application quits.
            window = new QLabel;
            window->setObjectName(title);
            window->setWindowTitle(title);
            window->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
        }
        window->setPixmap(QPixmap::fromImage(picture));
        window->adjustSize();
        window->show();
    };
    if (QThread::currentThread() == app->thread()) {
        show();
    } else {
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
    }
}
