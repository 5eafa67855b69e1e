#include "platform/WindowMessage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform {

WindowMessageEvent::WindowMessageEvent(const WindowMessage& msg)
    : QEvent(EventType()), message(msg) {}

QEvent::Type WindowMessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostWindowMessage(QObject* target, unsigned id, uintptr_t wParam, intptr_t lParam) {
    if (!target) {
        return;
    }
    QCoreApplication::postEvent(target, new WindowMessageEvent({id, wParam, lParam}));
}

intptr_t SendWindowMessage(QObject* target, unsigned id, uintptr_t wParam, intptr_t lParam) {
    if (!target) {
        return 0;
    }
    WindowMessageEvent event({id, wParam, lParam});
    if (target->thread() == QThread::currentThread()) {
        QCoreApplication::sendEvent(target, &event);
        return event.result;
    }
    QMetaObject::invokeMethod(
        target, [target, &event] { QCoreApplication::sendEvent(target, &event); },
        Qt::BlockingQueuedConnection);
    return event.result;
}

bool DispatchWindowMessage(QEvent* event, MessageTarget& handler) {
    if (event->type() != WindowMessageEvent::EventType()) {
        return false;
    }
    auto* msg = static_cast<WindowMessageEvent*>(event);
    msg->result = handler.OnWindowMessage(msg->message);
    return true;
}

}  // namespace platform
