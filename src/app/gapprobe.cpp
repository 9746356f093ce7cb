/*
 * Measures how long the parent's thread keeps a 10 ms timer waiting, but only when
 * TARVIC_GAP_PROBE names a file that can be opened for appending. A shared State keeps the last
 * tick and the longest gap of the current period. Every 200 ms that gap is written and the period
 * starts again. The file is closed when the parent destroys the timer.
 */
#include "app/gapprobe.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <cstdio>
#include <ctime>

namespace {

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

void startGapProbeIfAsked(QObject* parent)
{
    const QByteArray path = qgetenv("TARVIC_GAP_PROBE");
    if (path.isEmpty())
        return;
    std::FILE* out = std::fopen(path.constData(), "a");
    if (!out)
        return;
    auto* timer = new QTimer(parent);
    timer->setInterval(10);
    timer->setTimerType(Qt::PreciseTimer);
    struct State {
        double last = monotonicMs();
        double periodStart = last;
        double longest = 0;
    };
    auto state = std::make_shared<State>();
    QObject::connect(timer, &QTimer::timeout, timer, [out, state] {
        const double now = monotonicMs();
        // Ticks at 0, 10, 45 and 55 ms give gaps of 10, 35 and 10, so the period's line reports
        // 35.
        state->longest = std::max(state->longest, now - state->last);
        state->last = now;
        if (now - state->periodStart >= 200) {
            std::fprintf(out, "%.1f %.1f\n", now, state->longest);
            std::fflush(out);
            state->periodStart = now;
            state->longest = 0;
        }
    });
    QObject::connect(timer, &QObject::destroyed, [out] { std::fclose(out); });
    timer->start();
}
