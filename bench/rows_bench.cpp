// tarvic-bench rows [--png file]: how long the 99 rows of the multi-string page take to
// build, show, re-lay out, resize and scroll (offscreen unless QT_QPA_PLATFORM says otherwise).
// Figures are CPU milliseconds of the window's thread.
#include <QApplication>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <cstring>

#include "app/TForm1.h"
#include "services/appfolders.h"
#include "multistring/MultiStringPage.h"
#include "bench.h"

namespace {

// Thread CPU time: the machine may be busy with other work, and what the rows cost is
// the time this thread spends on them.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Stopwatch {
    double start = cpuMs();
    void restart() { start = cpuMs(); }
    double nsecsElapsed() const { return (cpuMs() - start) * 1e6; }
};

double msSince(const Stopwatch& t) { return t.nsecsElapsed() / 1e6; }

int rowsBench(int argc, char** argv)
{
    const char* png = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--png") == 0)
            png = argv[i + 1];

    QTemporaryDir folder;   // a first start: no settings file
    setAppConfigFolder(folder.path());
    setAppDataFolder(folder.path());

    Stopwatch t;
    TForm1 form;
    const double create = msSince(t);
    form.getNEWSTimer->stop();

    // The rows alone: build them again from nothing.
    const int builds = 5;
    double build = 0;
    for (int n = 0; n < builds; ++n) {
        QSet<QWidget*> strips;
        for (QWidget* w : form.multi->rowControls)
            strips.insert(w->parentWidget());
        qDeleteAll(strips);
        form.multi->rowControls.clear();
        t.restart();
        form.multi->buildRows(0, 0);
        build += msSince(t);
    }
    build /= builds;

    form.show();
    QCoreApplication::processEvents();
    t.restart();
    form.Button5Click();
    QCoreApplication::processEvents();   // resize events, polish, layout, paint
    const double show = msSince(t);

    // Re-layouts that really move every column: the send buttons change width each time.
    const int layouts = 40;
    double layout = 0;
    for (int n = 0; n < layouts; ++n) {
        const int delta = n % 2 ? -10 : 10;
        for (int i = 0; i < MultiStringPage::RowCount; ++i)
            form.multi->rowSend(i)->resize(form.multi->rowSend(i)->width() + delta, form.multi->rowSend(i)->height());
        t.restart();
        form.multi->layoutRows();
        layout += msSince(t);
    }
    layout /= layouts;

    // A splitter drag: the page changes width, lays out and paints, step by step.
    const QList<int> sizes = form.right.splitter->sizes();
    const int steps = 60;
    t.restart();
    for (int n = 0; n < steps; ++n) {
        const int d = (n % 30) * 5;
        form.right.splitter->setSizes({sizes[0] - d, sizes[1] + d});
        form.right.changed();
        QCoreApplication::processEvents();   // resize events, layout, paint
    }
    const double resize = msSince(t) / steps;

    // For comparison: the same splitter steps while another page hides the rows.
    form.right.pages->setCurrentIndex(1);
    QCoreApplication::processEvents();
    t.restart();
    for (int n = 0; n < steps; ++n) {
        const int d = (n % 30) * 5;
        form.right.splitter->setSizes({sizes[0] - d, sizes[1] + d});
        QCoreApplication::processEvents();
    }
    const double resizeOtherPage = msSince(t) / steps;
    form.right.pages->setCurrentIndex(0);
    QCoreApplication::processEvents();

    // Scrolling line by line through all rows and back, painting each step.
    QScrollBar* bar = form.multi->scrollBox->verticalScrollBar();
    int scrolls = 0;
    t.restart();
    for (int pass = 0; pass < 2; ++pass) {
        do {
            pass == 0 ? form.multi->scrollLineDown() : form.multi->scrollLineUp();
            QCoreApplication::processEvents();   // paint
            ++scrolls;
        } while (pass == 0 ? bar->value() < bar->maximum() : bar->value() > 0);
    }
    const double scroll = msSince(t) / scrolls;

    std::printf("rows window-create-with-rows %.1f ms\n", create);
    std::printf("rows build %.2f ms (99 rows, 495 controls, mean of %d)\n", build, builds);
    std::printf("rows show-panel %.1f ms (first show, polish and paint)\n", show);
    std::printf("rows relayout %.3f ms (layoutRows, mean of %d)\n", layout, layouts);
    std::printf("rows resize-step %.2f ms (splitter step, layout and paint, mean of %d)\n", resize, steps);
    std::printf("rows resize-step-rows-hidden %.2f ms (same steps, another page shown)\n", resizeOtherPage);
    std::printf("rows scroll-step %.2f ms (one wheel line and paint, mean of %d)\n", scroll, scrolls);
    if (png) {
        bar->setValue(0);
        form.right.panel->grab().save(QString::fromLocal8Bit(png));
    }
    form.close();
    return 0;
}

} // namespace

TARVIC_BENCH("rows", rowsBench);
