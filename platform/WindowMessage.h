#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>
#include <stop_token>

namespace platform {

// A numbered message with two parameters, delivered to a window on the thread that owns it.
struct WindowMessage {
    unsigned id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// What a window does with a numbered message; its result goes back to a sender that waits.
using MessageHandler = std::function<intptr_t(const WindowMessage& msg)>;

// The event that carries a message; its result is filled by the handler.
class WindowMessageEvent : public QEvent {
  public:
    explicit WindowMessageEvent(const WindowMessage& msg);
    static QEvent::Type EventType();

    WindowMessage message;
    intptr_t result = 0;
};

// Queues the message for the target's thread and returns at once.
void PostWindowMessage(QObject* target, unsigned id, uintptr_t wParam = 0, intptr_t lParam = 0);

// Runs the target's handler and returns its result. From another thread the caller blocks until
// the target's thread has handled the message; on the target's thread the handler runs directly.
intptr_t SendWindowMessage(QObject* target, unsigned id, uintptr_t wParam = 0, intptr_t lParam = 0);

// As above, for a worker whose owner may go away while the message waits: the wait ends with
// result 0 as soon as a stop is requested, and a message not yet handled by then is dropped. The
// owner can therefore stop and join such a worker on the target's own thread without a deadlock.
intptr_t SendWindowMessage(QObject* target, unsigned id, uintptr_t wParam, intptr_t lParam,
                           std::stop_token stop);

// For a target's event(): hands a message event to the handler; false for any other event.
bool DispatchWindowMessage(QEvent* event, const MessageHandler& handler);

}  // namespace platform
