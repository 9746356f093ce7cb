#pragma once
// The longest time the event loop did not come round to a 1 ms timer, from construction
// until stop(): how long the window was frozen at worst.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class LongestWait {
public:
    LongestWait()
    {
        since_.start();
        probe_.setInterval(1);
        QObject::connect(&probe_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, since_.elapsed());
            since_.restart();
        });
        probe_.start();
    }
    void stop() { probe_.stop(); }
    qint64 ms() const { return longest_; }

private:
    qint64 longest_ = 0;
    QElapsedTimer since_;
    QTimer probe_;
};
