#include "platform/WindowMessage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// What a stoppable sender and the target's thread share about one message.
struct SendWait {
    std::mutex mutex;
    std::condition_variable_any done;
    bool handled = false;    // the event is gone, handled or discarded
    bool abandoned = false;  // the sender stopped waiting; do not run the handler
    intptr_t result = 0;
};

// Tells the waiting sender when Qt is finished with it, whether it was delivered or discarded
// with its target.
class StoppableSendEvent : public WindowMessageEvent {
  public:
    StoppableSendEvent(const WindowMessage& msg, std::shared_ptr<SendWait> wait)
        : WindowMessageEvent(msg), m_wait(std::move(wait)) {}
    ~StoppableSendEvent() override {
        {
            std::lock_guard lock(m_wait->mutex);
            m_wait->handled = true;
            m_wait->result = result;
        }
        m_wait->done.notify_all();
    }
    bool Abandoned() const {
        std::lock_guard lock(m_wait->mutex);
        return m_wait->abandoned;
    }

  private:
    std::shared_ptr<SendWait> m_wait;
};

}  // namespace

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
    // The caller waits on a lock of its own rather than Qt's blocking connection, whose
    // hand-over race checkers cannot see; nothing stops this wait but the answer.
    return SendWindowMessage(target, id, wParam, lParam, std::stop_token{});
}

intptr_t SendWindowMessage(QObject* target, unsigned id, uintptr_t wParam, intptr_t lParam,
                           std::stop_token stop) {
    if (!target || stop.stop_requested()) {
        return 0;
    }
    if (target->thread() == QThread::currentThread()) {
        return SendWindowMessage(target, id, wParam, lParam);
    }
    auto wait = std::make_shared<SendWait>();
    QCoreApplication::postEvent(target, new StoppableSendEvent({id, wParam, lParam}, wait));
    std::unique_lock lock(wait->mutex);
    if (!wait->done.wait(lock, stop, [&] { return wait->handled; })) {
        wait->abandoned = true;
        return 0;
    }
    return wait->result;
}

bool DispatchWindowMessage(QEvent* event, const MessageHandler& handler) {
    if (event->type() != WindowMessageEvent::EventType()) {
        return false;
    }
    auto* msg = static_cast<WindowMessageEvent*>(event);
    if (const auto* stoppable = dynamic_cast<const StoppableSendEvent*>(msg);
        stoppable && stoppable->Abandoned()) {
        return true;
    }
    msg->result = handler(msg->message);
    return true;
}

}  // namespace platform
