// The session log's cost on the receive path: each chunk takes a time stamp and a record
// appended in memory; the disk is written at most once a second or per 64 KiB. Prints,
// per data form and chunk size, the microseconds a chunk costs (the records and their
// writes together), the throughput, and the longest single write to the file.
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench.h"
#include "sessionlog/LogWriter.h"

namespace {

int sessionLogBench(int argc, char** argv)
{
    qint64 megabytes = 64;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--mb") == 0)
            megabytes = std::max<qint64>(1, QByteArray(argv[i + 1]).toLongLong());
    QTemporaryDir dir;
    QByteArray pattern;
    for (int i = 0; i < 4096; ++i)
        pattern += char(i * 7 + 13);
    for (const auto form : {sessionlog::DataForm::Text, sessionlog::DataForm::Hex}) {
        for (const int chunkSize : {64, 4096}) {
            QElapsedTimer clock;
            clock.start();
            sessionlog::LogWriter writer(dir.path(), QStringLiteral("bench-%1-%2").arg(int(form)).arg(chunkSize),
                                         qint64(1) << 40, [&] { return clock.elapsed(); });
            writer.setForm(form);
            const QByteArray chunk = pattern.left(chunkSize);
            const qint64 chunks = megabytes * 1024 * 1024 / chunkSize;
            double longestMs = 0;
            QElapsedTimer t;
            t.start();
            for (qint64 n = 0; n < chunks; ++n) {
                const bool writes = writer.pending() > 0;
                const auto before = std::chrono::steady_clock::now();
                writer.add(QDateTime::currentDateTime(), n % 2 ? sessionlog::Direction::Sent
                                                               : sessionlog::Direction::Received, chunk);
                if (writes && writer.pending() == 0)
                    longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(
                                                        std::chrono::steady_clock::now() - before).count());
            }
            writer.flush();
            const double seconds = t.nsecsElapsed() / 1e9;
            if (writer.failed()) {
                std::fprintf(stderr, "sessionlog: %s: %s\n", qPrintable(writer.failedFile()), qPrintable(writer.failure()));
                return 1;
            }
            std::printf("sessionlog form=%s chunk=%d us_per_chunk=%.3f MBps=%.1f longest_write_ms=%.3f\n",
                        form == sessionlog::DataForm::Hex ? "hex" : "text", chunkSize, seconds * 1e6 / chunks,
                        megabytes / seconds, longestMs);
        }
    }
    return 0;
}

} // namespace

TARVIC_BENCH("sessionlog", sessionLogBench);
