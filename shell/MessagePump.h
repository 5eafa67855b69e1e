#pragma once

// Runs the calling thread's event loop for the given time, so its windows keep painting and
// blocking sends from other threads are answered meanwhile. Returns 1 when the time ran out and
// 0, at once, when the thread is told to quit (QCoreApplication::quit on the main thread,
// QThread::quit on another) or the application is closing down; events already waiting are
// still dispatched then.
int PumpMessagesFor(int milliseconds);
