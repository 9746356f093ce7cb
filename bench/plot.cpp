// tarvic-bench plot: a device printing 20 lines of 8 values every millisecond through a
// socat pty pair into the real window with the data plot open, its store filled with a
// million points per channel first (so every paint decimates full rings).
//
// Prints: plot points=N lines_per_ms=R lost=L paint_ms_max=P
//   points        points the plot holds at the end, every channel together
//   lines_per_ms  lines the plot took per millisecond while the device was writing
//   lost          lines written that the plot did not get (or skipped)
//   paint_ms_max  the longest paint of the plot while the stream ran
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/TForm1.h"
#include "bench.h"
#include "benchenv.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotWindow.h"
#include "serial/TComPort.h"
#include "socatpair.h"

namespace {

// 20 lines of 8 values, as a sensor board prints them.
QByteArray millisecondOfLines(qint64 ms)
{
    QByteArray out;
    char line[160];
    for (int k = 0; k < 20; ++k) {
        const double t = double(ms * 20 + k) * 0.001;
        const int n = std::snprintf(line, sizeof line, "%.3f,%.2f,%d,%.4f,%.1f,%d,%.3f,%.2f\r\n", std::sin(t),
                                    100 * std::cos(t * 0.3), int(ms % 4096), t, -12.5 + (k % 5), k,
                                    std::sin(t * 7) * 3, 1000 + t);
        out.append(line, n);
    }
    return out;
}

int benchPlot(int argc, char** argv)
{
    int seconds = 10;
    qint64 prefill = 1000000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = QByteArray(argv[++i]).toInt();
        else if (arg == "--prefill" && i + 1 < argc)
            prefill = QByteArray(argv[++i]).toLongLong();
        else {
            std::fprintf(stderr, "usage: tarvic-bench plot [--seconds N] [--prefill ROWS]\n");
            return 2;
        }
    }

    BenchEnvironment env;
    TForm1 form;
    form.getNEWSTimer->stop();   // no version check from a benchmark
    form.show();
    QCoreApplication::processEvents();
    PlotWindow& plot = *form.plot;
    plot.toggleShown();
    plot.setTimeAxis(false);
    plot.spanBox->setValue(int(PlotStore::DefaultCapacity));   // the whole store in view

    // Fill the rings first: 8 channels of `prefill` points.
    PlotParser names;
    PlotRow row = names.feed("0,0,0,0,0,0,0,0\n").front();
    for (qint64 i = 0; i < prefill; ++i) {
        for (int c = 0; c < 8; ++c)
            row.values[size_t(c)].value = std::sin(double(i) * 0.001 * (c + 1)) * (c + 1);
        plot.store().addRow(row, 0);
    }
    QCoreApplication::processEvents();
    const qint64 rowsBefore = plot.store().rowCount();

    SocatPair pair;
    if (!pair.start()) {
        std::fprintf(stderr, "plot: socat pty pair did not start\n");
        return 1;
    }
    form.ComPort->setPort(pair.device());
    try {
        form.ComPort->Open();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plot: cannot open %s: %s\n", qPrintable(pair.device()), e.what());
        return 1;
    }
    const int peer = ::open(pair.peer().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    if (peer < 0) {
        std::fprintf(stderr, "plot: cannot open the peer: %s\n", std::strerror(errno));
        return 1;
    }
    plot.canvasWidget()->resetPaintMsMax();

    // The device: every millisecond (by the clock, catching up when late) its 20 lines.
    std::atomic<qint64> linesWritten{0};
    std::atomic<bool> writing{true}, failed{false};
    std::thread writer([&] {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (qint64 ms = 0; ms < qint64(seconds) * 1000; ++ms) {
            const QByteArray lines = millisecondOfLines(ms);
            qsizetype done = 0;
            while (done < lines.size()) {
                const ssize_t w = ::write(peer, lines.constData() + done, size_t(lines.size() - done));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    failed = true;
                    writing = false;
                    return;
                }
                done += w;
            }
            linesWritten += 20;
            next.tv_nsec += 1000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        writing = false;
    });

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    qint64 doneAt = -1;
    QObject::connect(&check, &QTimer::timeout, [&] {
        const qint64 got = plot.store().rowCount() - rowsBefore + plot.parser().skippedLines();
        if (!writing && doneAt < 0)
            doneAt = clock.elapsed();
        // Finished when every line arrived, or 5 s after the device stopped.
        if (!writing && (got >= linesWritten || clock.elapsed() - doneAt > 5000))
            loop.quit();
    });
    check.start(20);
    loop.exec();
    const double ms = double(clock.elapsed());
    writer.join();
    form.ComPort->Close();
    ::close(peer);
    if (failed) {
        std::fprintf(stderr, "plot: the device could not write\n");
        return 1;
    }
    const qint64 took = plot.store().rowCount() - rowsBefore;
    std::printf("plot points=%lld lines_per_ms=%.2f lost=%lld paint_ms_max=%.2f\n",
                (long long)plot.store().pointCount(), double(took) / ms,
                (long long)(linesWritten - took), plot.canvasWidget()->paintMsMax());
    if (qEnvironmentVariableIsSet("TARVIC_BENCH_VERBOSE"))
        std::fprintf(stderr, "  %lld lines written in %d s, %lld skipped, %.0f ms to take them all, %d paints, %.2f ms each,"
                     " longest in CPU time %.2f ms\n",
                     (long long)linesWritten.load(), seconds, (long long)plot.parser().skippedLines(), ms,
                     plot.canvasWidget()->paintCount(),
                     plot.canvasWidget()->paintMsTotal() / std::max(1, plot.canvasWidget()->paintCount()),
                     plot.canvasWidget()->paintCpuMsMax());
    return 0;
}

} // namespace

TARVIC_BENCH("plot", benchPlot);
