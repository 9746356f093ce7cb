// The wait that lets the window go on handling events.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "app/TForm1.h"

quint32 TForm1::delayMs(quint32 ms)
{
    QElapsedTimer clock;
    clock.start();
    if (ms == 0)
        return 0;
    QPointer<TForm1> self(this);
    QEventLoop loop;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A window deleted by a handler that ran inside the wait ends the wait at once.
    QObject::connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // A timer may fire a little early on coarse clocks; wait out the rest.
    while (self && !closing_ && quint32(clock.elapsed()) < ms) {
        wake.start(int(ms - quint32(clock.elapsed())));
        if (loop.exec() != 0)
            break;  // the application is quitting
    }
    return quint32(clock.elapsed());
}
