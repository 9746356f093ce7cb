// tarvic-bench config [--runs N]: time of one save of a full configuration file (99 filled
// rows, every setting), the write to disk included, and of one load of it (read, scan,
// apply to the window). Prints: config save_ms=<float> load_ms=<float>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/Dialogs.h"
#include "app/TForm1.h"
#include "transmit/SendPanel.h"
#include "transmit/FileSend.h"
#include "multistring/MultiStringPage.h"
#include "network/NetworkChannels.h"
#include "bench.h"
#include "benchenv.h"

namespace {

// Nanoseconds over 1e6 give fractional milliseconds, so the per-run average of a fast save keeps
// its precision after the division by the run count.
double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Fills every multi-string row and sets many settings away from their defaults, so that save and
// load handle a full file; the row texts carry commas, CR LF and CJK characters that the file
// format has to carry through intact.
void fill(TForm1& f)
{
    for (int i = 0; i < MultiStringPage::RowCount; ++i) {
        f.multi->rowHex(i)->setChecked(i % 3 == 0);
        // Both %1 take the same argument, formatted as two hex digits with a leading zero: row 10
        // gives "0a".
        f.multi->rowData(i)->setText(QStringLiteral("AA 55 %1 00 FF 10 20 30 40, text with commas,\r\nand lines 汉字 %1")
                                  .arg(i, 2, 16, QLatin1Char('0')));
        f.multi->setRowNote(i, QStringLiteral("第%1条, 注释 note").arg(i + 1));
        // i % 100 keeps each order value within 0..99.
        f.multi->rowOrder(i)->setText(QString::number(i % 100));
        f.multi->rowDelay(i)->setText(QString::number(10 + i));
    }
    f.fileSend->pathEdit->setText(QStringLiteral("/home/user/firmware/image.hex"));
    f.sendPanel->sendBox->setPlainText(QStringLiteral("hello, world\\r\\n 汉字"));
    // hexModeText is set directly, not through the form.
    hexModeText = QStringLiteral("01 03 00 00 00 0A C5 CD");
    f.sendPanel->newLineBox->setChecked(true);
    f.sendPanel->intervalEdit->setText(QStringLiteral("500"));
    f.receive->hexDisplayBox->setChecked(true);
    f.sendPanel->checksumKindBox->setCurrentIndex(1);
    f.receive->timeoutEdit->setText(QStringLiteral("30"));
    f.network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    f.network->remotePort->setText(QStringLiteral("8080"));
    f.network->localPort->setText(QStringLiteral("9000"));
    f.sendPanel->checksumStartEdit->setText(QStringLiteral("2"));
    f.sendPanel->checksumEndBox->setCurrentIndex(1);
    f.ComPort->setPort(QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_bench-if00-port0"));
    f.right.panel->resize(500, f.right.panel->height());
}

int configBench(int argc, char** argv)
{
    // Only "--runs N" pairs are read; a trailing "--runs" with no value is ignored, and a count
    // atoi cannot parse (0) or a negative one is raised to 1.
    int runs = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    BenchEnvironment env;
    SilentDialogs& silent = env.dialogs;

    TForm1 form;
    // The timer is stopped before any timing.
    form.getNEWSTimer->stop();
    fill(form);

    QElapsedTimer t;
    // Done outside the timed loop, so the loop measures overwriting an existing file, not creating
    // it.
    form.settings->save();   // first write creates the file
    t.start();
    for (int n = 0; n < runs; ++n)
        form.settings->save();
    const double save = msSince(t) / runs;

    // The part of a save that is not the disk: building the text.
    t.restart();
    qsizetype built = 0;
    // The sizes are summed so that the built text is used; built / runs is reported as the average
    // size.
    for (int n = 0; n < runs; ++n)
        built += ini::write(form.settings->content()).size();
    const double build = msSince(t) / runs;

    t.restart();
    // Each run reads back the same file the last save wrote.
    for (int n = 0; n < runs; ++n)
        form.settings->read();
    const double load = msSince(t) / runs;

    const qint64 bytes = QFile(form.settings->path()).size();
    // Any recorded box means a dialog came up during save or load; the figures are then withheld
    // and the run fails.
    if (!silent.shown.isEmpty()) {
        std::fprintf(stderr, "config: %d boxes were shown (a save failed?)\n", int(silent.shown.size()));
        return 1;
    }
    // Only this line goes to stdout; the extra details go to stderr.
    std::printf("config save_ms=%.3f load_ms=%.3f\n", save, load);
    std::fprintf(stderr, "(file %lld bytes, %d runs each; building the text alone %.3f ms, %lld bytes)\n",
                 static_cast<long long>(bytes), runs, build, static_cast<long long>(built / runs));
    return 0;
}

} // namespace

TARVIC_BENCH("config", configBench);
