#pragma once
// Runs the event loop until `done` holds or `ms` milliseconds have passed; false on time-out.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

inline bool waitUntil(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
