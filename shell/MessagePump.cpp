#include "shell/MessagePump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

int PumpMessagesFor(int milliseconds) {
    if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
        return 0;
    }
    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.exit(1);
    });
    // A quit of this thread (QCoreApplication::quit on the main thread, QThread::quit on
    // others) ends every loop of the thread, this one included, and at once when it came first.
    timer.start(milliseconds > 0 ? milliseconds : 0);
    loop.exec(QEventLoop::AllEvents);
    if (timedOut) {
        return 1;
    }
    // The quit stays pending until the application's loop returns, so every later pump ends
    // at once too. Dispatch what is waiting now, so a caller that pumps until a worker has
    // finished still answers that worker's blocking send instead of waiting for it forever.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}
