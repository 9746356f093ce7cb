#pragma once
// Small helpers shared by the serial-port tests: an event recorder and a reader
// that consumes RxChar the way the main window does.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "PtyPair.h"
#include "serial/TComPort.h"

// Processes events until pred() holds or timeoutMs passes; returns pred().
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick; // bounds each wait; any event of the port wakes it earlier
    tick.start(5);
    while (!pred()) {
        if (clock.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Records the component's events in order, as short texts ("AfterOpen", "CTS=0"...).
struct EventLog {
    QStringList events;
    explicit EventLog(TComPort& port)
    {
        QObject::connect(&port, &TComPort::AfterOpen, [this] { events << "AfterOpen"; });
        QObject::connect(&port, &TComPort::AfterClose, [this] { events << "AfterClose"; });
        QObject::connect(&port, &TComPort::DeviceLost, [this] { events << "DeviceLost"; });
        QObject::connect(&port, &TComPort::CTSChange, [this](bool on) { events << QString("CTS=%1").arg(on); });
        QObject::connect(&port, &TComPort::DSRChange, [this](bool on) { events << QString("DSR=%1").arg(on); });
        QObject::connect(&port, &TComPort::RLSDChange, [this](bool on) { events << QString("RLSD=%1").arg(on); });
    }
    int count(const QString& e) const { return int(events.count(e)); }
};

// Reads exactly the announced count on every RxChar, like the receive display.
struct Reader {
    QByteArray data;
    QList<int> counts;
    explicit Reader(TComPort& port)
    {
        QObject::connect(&port, &TComPort::RxChar, [this, &port](int count) {
            counts << count;
            QByteArray chunk;
            port.ReadStr(chunk, count);
            data += chunk;
        });
    }
    bool waitFor(int bytes, int timeoutMs = 10000)
    {
        return waitUntil([&] { return data.size() >= bytes; }, timeoutMs);
    }
};

inline QByteArray pattern(int size, unsigned seed = 1)
{
    QByteArray b(size, Qt::Uninitialized);
    unsigned x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 23);
    }
    return b;
}

inline comport::LineSettings ttySettings(const TComPort& port)
{
    comport::LineSettings s;
    comport::readLineSettings(port.handle(), &s);
    return s;
}
