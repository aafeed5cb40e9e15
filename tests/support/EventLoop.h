#pragma once
// Tests of the engine run its thread's event loop the way a host would: the
// graph's bus messages and timers arrive through it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// The process's application object; a plain core one when the test made none.
inline QCoreApplication& TestApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "tandrel-test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return *QCoreApplication::instance();
}

// Runs the event loop until `done` holds or `timeoutMs` passes; true when it
// held.
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    TestApp();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for a while.
inline void Spin(int ms) {
    SpinUntil([] { return false; }, ms);
}
