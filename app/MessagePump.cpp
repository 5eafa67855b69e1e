#include "app/MessagePump.h"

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
    return timedOut ? 1 : 0;
}
