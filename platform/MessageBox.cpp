#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/Seam.h"

namespace platform {

namespace {

Seam<int(const MessageBoxRequest&)>& Responder() {
    static Seam<int(const MessageBoxRequest&)> seam;
    return seam;
}

QMessageBox::Icon IconOf(unsigned style) {
    switch (style & 0xF0) {
        case kMbIconError:
            return QMessageBox::Critical;
        case kMbIconQuestion:
            return QMessageBox::Question;
        case kMbIconWarning:
            return QMessageBox::Warning;
        case kMbIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// A worker's question, answered on the user-interface thread.
struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    int result = kIdCancel;
};

std::atomic<bool>& WorkerBoxesCancelled() {
    static std::atomic<bool> cancelled{false};
    return cancelled;
}

int ShowOnUiThread(QWidget* owner, const MessageBoxRequest& request) {
    QMessageBox box(owner);
    box.setIcon(IconOf(request.style));
    box.setWindowTitle(QString::fromStdString(
        request.caption.empty() ? QApplication::applicationName().toStdString() : request.caption));
    // Texts may carry paths and names typed by the user; never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.text));
    switch (request.style & 0x0F) {
        case kMbOkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case kMbYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return kIdCancel;
        case QMessageBox::Yes:
            return kIdYes;
        case QMessageBox::No:
            return kIdNo;
        default:
            return kIdOk;
    }
}

}  // namespace

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned style) {
    const MessageBoxRequest request{text, caption, style};
    if (const auto responder = Responder().Get()) {
        return responder(request);
    }
    auto* app = QApplication::instance();
    if (!app) {
        return kIdCancel;
    }
    if (QThread::currentThread() == app->thread()) {
        return ShowOnUiThread(owner, request);
    }
    // The worker waits for the answer, or for the program to stop asking: a shutdown that runs
    // inside this very box's loop could otherwise never see the worker end.
    auto pending = std::make_shared<PendingAnswer>();
    if (WorkerBoxesCancelled().load()) {
        return kIdCancel;
    }
    QPointer<QWidget> guardedOwner(owner);
    QMetaObject::invokeMethod(
        app,
        [pending, guardedOwner, request] {
            if (WorkerBoxesCancelled().load()) {
                return;
            }
            const int answer = ShowOnUiThread(guardedOwner.data(), request);
            std::lock_guard lock(pending->mutex);
            pending->answered = true;
            pending->result = answer;
            pending->changed.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(pending->mutex);
    while (!pending->answered && !WorkerBoxesCancelled().load()) {
        pending->changed.wait_for(lock, std::chrono::milliseconds(100));
    }
    return pending->answered ? pending->result : kIdCancel;
}

void ShowMessageBoxLater(const std::string& text, const std::string& caption, unsigned style) {
    const MessageBoxRequest request{text, caption, style};
    if (const auto responder = Responder().Get()) {
        responder(request);
        return;
    }
    auto* app = QApplication::instance();
    if (!app || WorkerBoxesCancelled().load()) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [request] {
            if (WorkerBoxesCancelled().load()) {
                return;
            }
            // Not modal: whatever the program does next goes on while the box is open.
            auto* box = new QMessageBox(
                IconOf(request.style),
                QString::fromStdString(request.caption.empty()
                                           ? QApplication::applicationName().toStdString()
                                           : request.caption),
                QString::fromStdString(request.text), QMessageBox::Ok);
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
        },
        Qt::QueuedConnection);
}

void CancelWorkerMessageBoxes(bool cancel) {
    WorkerBoxesCancelled().store(cancel);
}

void SetMessageBoxResponder(std::function<int(const MessageBoxRequest&)> responder) {
    Responder().Set(std::move(responder));
}

}  // namespace platform
