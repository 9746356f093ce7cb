// The plot window as a component of its own, fed chunks directly, no main window.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "TinyTmpfs.h"
#include "WaitUntil.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotWindow.h"
#include "services/Language.h"

namespace {

struct PlotFixture : ::testing::Test {
    Language language;
    PlotWindow plot{language};
    QTemporaryDir folder;

    void open()
    {
        plot.toggleShown();
        ASSERT_TRUE(plot.isVisible());
        ASSERT_TRUE(plot.collecting());
    }
    QString file(const char* name) const { return folder.filePath(QLatin1String(name)); }
};

int pixelsOf(const QImage& image, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).rgb() == color.rgb();
    return n;
}

// Pixels of the given colour inside a rectangle.
int pixelsOf(const QImage& image, const QColor& color, const QRect& within)
{
    return pixelsOf(image.copy(within), color);
}

// Pixels darker than mid-grey: the text drawn in black.
int darkPixels(const QImage& image, const QRect& within)
{
    int n = 0;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            n += image.valid(x, y) && qGray(image.pixel(x, y)) < 128;
    return n;
}

// AddressSanitizer keeps freed memory in quarantine: what Clear gives back stays resident.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreedMemoryStays = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFreedMemoryStays = true;
#else
constexpr bool kFreedMemoryStays = false;
#endif
#else
constexpr bool kFreedMemoryStays = false;
#endif

qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    qint64 size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

TEST_F(PlotFixture, HoldsTheValuesOfChunksFromWhenItIsFirstOpened)
{
    plot.addChunk("1,2\n");   // never opened: not collected
    EXPECT_EQ(plot.store().rowCount(), 0);

    open();
    plot.addChunk("1.5,-2\r\ntem");
    plot.addChunk("p:21.5 hum:40\nboot ok\n3,");
    EXPECT_EQ(plot.store().rowCount(), 2);
    plot.addChunk("4\n");
    ASSERT_EQ(plot.store().rowCount(), 3);
    ASSERT_EQ(plot.store().channelCount(), 4);
    EXPECT_EQ(plot.store().channelName(2), QStringLiteral("temp"));
    EXPECT_EQ(plot.store().size(0), 2);
    EXPECT_EQ(plot.store().value(0, 1), 3.0);
    EXPECT_EQ(plot.store().value(2, 0), 21.5);
    EXPECT_EQ(plot.store().row(2, 0), 1);
    EXPECT_EQ(plot.parser().skippedLines(), 1);
    // The legend gets a box per channel on the next refresh.
    ASSERT_TRUE(waitUntil([&] { return plot.legend->count() == 4; }));
    EXPECT_EQ(plot.legend->item(3)->text(), QStringLiteral("hum"));

    // Closed again, it keeps collecting.
    plot.toggleShown();
    EXPECT_FALSE(plot.isVisible());
    plot.addChunk("5,6\n");
    EXPECT_EQ(plot.store().rowCount(), 4);

    plot.clearButton->click();
    EXPECT_EQ(plot.store().rowCount(), 0);
    EXPECT_EQ(plot.store().channelCount(), 0);
    EXPECT_EQ(plot.legend->count(), 0);
}

TEST_F(PlotFixture, PauseHoldsThePictureButKeepsWhatArrives)
{
    open();
    plot.setTimeAxis(false);
    plot.spanBox->setValue(5);
    for (int i = 0; i < 10; ++i)
        plot.addChunk(QByteArray::number(i) + "\n");
    EXPECT_EQ(plot.canvas->xRange(), std::make_pair(4.0, 9.0));

    plot.pauseButton->click();
    ASSERT_TRUE(plot.paused());
    for (int i = 10; i < 20; ++i)
        plot.addChunk(QByteArray::number(i) + "\n");
    EXPECT_EQ(plot.store().rowCount(), 20);
    EXPECT_EQ(plot.store().value(0, 19), 19.0);
    EXPECT_EQ(plot.canvas->xRange(), std::make_pair(4.0, 9.0));
    // The cursor reads what is held at its place.
    EXPECT_EQ(plot.canvas->readingsAt(7.2), QStringList{QStringLiteral("ch1=7")});
    EXPECT_EQ(plot.canvas->readingsAt(100), QStringList{QStringLiteral("ch1=19")});

    plot.pauseButton->click();
    EXPECT_FALSE(plot.paused());
    EXPECT_EQ(plot.canvas->xRange(), std::make_pair(14.0, 19.0));
}

TEST_F(PlotFixture, ExportsWhatIsHeldAsCsvMergedByRow)
{
    open();
    plot.addChunk("1,2\ntemp:5\n3,4.25\nx\n1e-7 temp:-1\n");
    ASSERT_TRUE(plot.exportCsv(file("plot.csv")));
    QFile f(file("plot.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    // Arrival times differ from run to run: check their form, then compare the rest.
    const QRegularExpression time(QStringLiteral("^(\\d+),\\d+\\.\\d{6},"), QRegularExpression::MultilineOption);
    EXPECT_EQ(text.count(time), 4);
    text.replace(time, QStringLiteral("\\1,T,"));
    EXPECT_EQ(text, QStringLiteral("sample,time_s,ch1,ch2,temp\n"
                                   "0,T,1,2,\n"
                                   "1,T,,,5\n"
                                   "2,T,3,4.25,\n"
                                   "3,T,1e-07,,-1\n"));

    EXPECT_FALSE(plot.exportCsv(file("missing/plot.csv")));
}

TEST_F(PlotFixture, ExportsThePictureAndTheLegendHidesChannels)
{
    plot.resize(700, 400);
    open();
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += QByteArray::number(i % 20) + "," + QByteArray::number(-(i % 7)) + "\n";
    plot.addChunk(lines);
    plot.setTimeAxis(false);
    ASSERT_TRUE(waitUntil([&] { return plot.legend->count() == 2; }));

    ASSERT_TRUE(plot.exportPng(file("plot.png")));
    QImage picture(file("plot.png"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), plot.canvas->size() * plot.canvas->devicePixelRatioF());
    EXPECT_GT(pixelsOf(picture, PlotCanvas::channelColor(0)), 50);
    EXPECT_GT(pixelsOf(picture, PlotCanvas::channelColor(1)), 50);

    // Unticking the first channel's legend box takes it out of the picture.
    plot.legend->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(plot.channelShown(0));
    EXPECT_TRUE(plot.channelShown(1));
    ASSERT_TRUE(plot.exportPng(file("hidden.png")));
    QImage hidden(file("hidden.png"));
    EXPECT_EQ(pixelsOf(hidden, PlotCanvas::channelColor(0)), 0);
    EXPECT_GT(pixelsOf(hidden, PlotCanvas::channelColor(1)), 50);
    EXPECT_EQ(plot.canvas->readingsAt(3), QStringList{QStringLiteral("ch2=-3")});

    plot.setChannelShown(0, true);
    EXPECT_EQ(plot.legend->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(plot.channelShown(0));
}

TEST_F(PlotFixture, PaintsAFullStoreByColumnsAndAutoScales)
{
    // A million points of a sine: the picture holds its full height, whatever the window.
    PlotRow row;
    row.count = 1;
    row.values[0].name = QStringLiteral("ch1");
    for (int i = 0; i < 1000000; ++i) {
        row.values[0].value = 100 * std::sin(i * 0.01);
        plot.store().addRow(row, i * 1e-5);
    }
    plot.resize(700, 400);
    open();
    plot.setTimeAxis(false);
    plot.spanBox->setValue(1000000);
    const QImage picture = plot.canvas->grab().toImage();
    int top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).rgb() == PlotCanvas::channelColor(0).rgb()) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, 0);
    // Auto-scale leaves 5 % above and below.
    EXPECT_GT(bottom - top, plot.canvas->height() * 3 / 4);
}

TEST(PlotSettings, AxisAndRollingWindowsGoIntoTheSettingsAndBack)
{
    Language language;
    PlotWindow plot(language);
    std::map<int, QString> saved;
    plot.saveSettings(saved);
    EXPECT_EQ(saved, (std::map<int, QString>{{1130, QStringLiteral("T")}, {1131, QStringLiteral("10")},
                                             {1132, QStringLiteral("1000")}}));

    EXPECT_TRUE(plot.applySetting(ini::Entry{1131, {QString(), QStringLiteral("25")}}));
    EXPECT_TRUE(plot.applySetting(ini::Entry{1132, {QString(), QStringLiteral("300")}}));
    EXPECT_TRUE(plot.applySetting(ini::Entry{1130, {QString(), QStringLiteral("S")}}));
    EXPECT_FALSE(plot.timeAxis());
    EXPECT_EQ(plot.spanBox->value(), 300);
    // Values that are no window size leave the setting as it is.
    EXPECT_TRUE(plot.applySetting(ini::Entry{1132, {QString(), QStringLiteral("abc")}}));
    EXPECT_TRUE(plot.applySetting(ini::Entry{1131, {QString(), QStringLiteral("0")}}));
    EXPECT_FALSE(plot.applySetting(ini::Entry{1129, {QString(), QStringLiteral("S")}}));
    saved.clear();
    plot.saveSettings(saved);
    EXPECT_EQ(saved, (std::map<int, QString>{{1130, QStringLiteral("S")}, {1131, QStringLiteral("25")},
                                             {1132, QStringLiteral("300")}}));

    // Captions follow the language.
    language.setEnglish(true);
    EXPECT_EQ(plot.pauseButton->text(), QStringLiteral("Pause"));
    EXPECT_EQ(plot.windowTitle(), QStringLiteral("Data Plot"));
}

// Wheel zooms around the pointer, dragging pans, a double click goes back to following.
TEST_F(PlotFixture, ZoomsAndPansWithTheMouse)
{
    plot.resize(700, 400);
    open();
    plot.setTimeAxis(false);
    plot.spanBox->setValue(100);
    QByteArray lines;
    for (int i = 0; i < 100; ++i)
        lines += QByteArray::number(i) + "\n";
    plot.addChunk(lines);
    const auto [a0, b0] = plot.canvas->xRange();
    ASSERT_EQ(b0 - a0, 100.0);

    const QPointF middle(plot.canvas->width() / 2.0, plot.canvas->height() / 2.0);
    QWheelEvent in(middle, plot.canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(plot.canvas, &in);
    EXPECT_FALSE(plot.canvas->following());
    const auto [a1, b1] = plot.canvas->xRange();
    EXPECT_NEAR(b1 - a1, 80.0, 1e-9);   // one notch: 80 %
    EXPECT_GT(a1, a0);
    EXPECT_LT(b1, b0);
    // New data does not move a zoomed view.
    plot.addChunk("100\n101\n");
    EXPECT_EQ(plot.canvas->xRange(), std::make_pair(a1, b1));

    // Dragging to the right shows earlier samples.
    QTest::mousePress(plot.canvas, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    QTest::mouseMove(plot.canvas, middle.toPoint() + QPoint(100, 0));
    QTest::mouseRelease(plot.canvas, Qt::LeftButton, Qt::NoModifier, middle.toPoint() + QPoint(100, 0));
    const auto [a2, b2] = plot.canvas->xRange();
    EXPECT_LT(a2, a1);
    EXPECT_NEAR(b2 - a2, b1 - a1, 1e-9);
    // The cursor reads the values under the pointer.
    EXPECT_TRUE(plot.statusLabel->text().contains(QStringLiteral("ch1=")));

    QTest::mouseDClick(plot.canvas, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    EXPECT_TRUE(plot.canvas->following());
    EXPECT_TRUE(plot.canvas->autoScale());
    EXPECT_EQ(plot.canvas->xRange(), std::make_pair(1.0, 101.0));
}

// Values that differ below their own precision, or zoomed past it, still paint.
TEST_F(PlotFixture, PaintsValuesCloserThanTheirPrecision)
{
    plot.resize(500, 300);
    open();
    plot.addChunk("1e9\n1000000000.0000002\n1e9\n");   // two steps of the last digit apart
    ASSERT_EQ(plot.store().rowCount(), 3);
    EXPECT_FALSE(plot.canvas->grab().isNull());
    const QPointF at(100, 100);
    for (int i = 0; i < 60; ++i) {
        QWheelEvent in(at, plot.canvas->mapToGlobal(at), QPoint(), QPoint(0, 360), Qt::NoButton,
                       i % 2 ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(plot.canvas, &in);
    }
    EXPECT_FALSE(plot.canvas->grab().isNull());
}

// The status line counts skipped lines also when a chunk brings nothing to plot.
TEST_F(PlotFixture, ShowsTheSkippedCountWhenAChunkHasNothingToPlot)
{
    open();
    plot.addChunk("boot ok\n");
    ASSERT_TRUE(waitUntil([&] { return plot.statusLabel->text().contains(QStringLiteral("跳过行 1")); }))
        << plot.statusLabel->text().toStdString();
    plot.addChunk("1\nT=0012 ADC=0417 OK\n");
    ASSERT_TRUE(waitUntil([&] { return plot.statusLabel->text().contains(QStringLiteral("跳过行 2")); }));
    EXPECT_TRUE(plot.statusLabel->text().contains(QStringLiteral("点数 1")));
    // The skipped lines made no channel: only the one that was plotted has a box.
    ASSERT_TRUE(waitUntil([&] { return plot.legend->count() == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(plot.legend->count(), 1);
}

// Labels carry as many digits as the range shown needs; the cursor reads values whole.
TEST(PlotCanvasNumbers, LabelsShowTheDigitsTheRangeNeeds)
{
    auto labels = [](double lo, double hi) {
        QStringList out;
        for (const auto& mark : PlotCanvas::axisMarks(lo, hi))
            out << mark.second;
        return out;
    };
    // Neighbouring marks never read the same, whatever the range.
    const std::pair<double, double> ranges[] = {
        {52.519995, 52.520025}, {101325.0, 101325.5}, {0, 20000}, {-1e308, 1e308}, {1e9, 1e9 + 1e-6},
        {-0.001, 0.001},        {1e-9, 3e-9},         {0, 1},     {-5e307, 1.7e308},
    };
    for (const auto& [lo, hi] : ranges) {
        const QStringList got = labels(lo, hi);
        ASSERT_GE(got.size(), 2) << lo << ".." << hi;
        for (qsizetype i = 1; i < got.size(); ++i)
            EXPECT_NE(got[i], got[i - 1]) << lo << ".." << hi << ": " << got.join(' ').toStdString();
        for (const QString& label : got)
            EXPECT_FALSE(label.contains(QStringLiteral("inf")) || label.contains(QStringLiteral("nan")))
                << label.toStdString();
    }
    EXPECT_EQ(labels(52.519995, 52.520025).first(), QStringLiteral("52.52000"));
    EXPECT_EQ(labels(0, 20000).last(), QStringLiteral("20000"));
    EXPECT_EQ(labels(101325.0, 101325.5).first(), QStringLiteral("101325.0"));
    EXPECT_EQ(labels(-0.001, 0.001), (QStringList{"-0.0010", "-0.0005", "0.0000", "0.0005", "0.0010"}));
}

TEST_F(PlotFixture, TheCursorReadsValuesWholeAndTheLastLabelIsNotCut)
{
    plot.resize(700, 400);
    open();
    plot.setTimeAxis(false);
    plot.spanBox->setValue(20000);
    QByteArray lines;
    for (int i = 0; i <= 20000; ++i)
        lines += (i % 2 ? "101325.25 52.520008\n" : "101325.5 52.52001\n");
    plot.addChunk(lines);
    EXPECT_EQ(plot.canvas->readingsAt(20000), (QStringList{"ch1=101325.5", "ch2=52.52001"}));
    EXPECT_EQ(plot.canvas->readingsAt(19999), (QStringList{"ch1=101325.25", "ch2=52.520008"}));
    EXPECT_EQ(plot.canvas->xRange(), std::make_pair(0.0, 20000.0));

    // "20000" sits under the right end of the axis: all of it is drawn, moved inwards.
    const QImage picture = plot.canvas->grab().toImage();
    const QFontMetrics fm = plot.canvas->fontMetrics();
    QImage alone(fm.horizontalAdvance(QStringLiteral("20000")) + 4, fm.height(), QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
        QPainter p(&alone);
        p.setFont(plot.canvas->font());
        p.setPen(Qt::black);
        p.drawText(alone.rect(), Qt::AlignCenter, QStringLiteral("20000"));
    }
    const int ink = darkPixels(alone, alone.rect());
    if (ink < 10)
        GTEST_SKIP() << "no font to draw labels with here";
    const int w = picture.width() / int(plot.canvas->devicePixelRatioF());
    const QRect corner(w - alone.width() - 12, picture.height() - 24, alone.width() + 12, 24);
    EXPECT_NEAR(darkPixels(picture, corner), ink, ink / 5);
}

// Values at both ends of the double range in view together still paint.
TEST_F(PlotFixture, PaintsValuesAtBothEndsOfTheRange)
{
    plot.resize(600, 300);
    open();
    plot.setTimeAxis(false);
    plot.spanBox->setValue(10);
    plot.addChunk("1e308\n-1e308\n1.7976931348623157e308\n-1.7976931348623157e308\n0\n");
    const QImage picture = plot.canvas->grab().toImage();
    EXPECT_GT(pixelsOf(picture, PlotCanvas::channelColor(0)), 200);
    // Zooming and panning that far do not break it either.
    const QPointF at(300, 150);
    for (int i = 0; i < 20; ++i) {
        QWheelEvent out(at, plot.canvas->mapToGlobal(at), QPoint(), QPoint(0, -720), Qt::NoButton,
                        i % 2 ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(plot.canvas, &out);
    }
    const auto [a, b] = plot.canvas->xRange();
    EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && a < b);
    EXPECT_FALSE(plot.canvas->grab().isNull());
}

// The picture carries the legend of the channels shown; a file name without extension
// gets one; a failed export says why and leaves nothing behind.
TEST_F(PlotFixture, ExportsWithLegendExtensionAndTheReasonOfAFailure)
{
    plot.resize(700, 400);
    open();
    plot.setTimeAxis(false);
    QByteArray lines;
    for (int i = 0; i < 100; ++i)
        lines += "temp:" + QByteArray::number(i % 10) + " hum:" + QByteArray::number(-(i % 5)) + " volt:3\n";
    plot.addChunk(lines);
    ASSERT_TRUE(waitUntil([&] { return plot.legend->count() == 3; }));
    plot.setChannelShown(QStringLiteral("hum"), false);

    QString asked;
    plot.askSavePath = [&](const QString&, const QString&) { return asked; };
    asked = file("picture");
    plot.pngButton->click();
    ASSERT_TRUE(QFileInfo::exists(file("picture.png"))) << plot.statusLabel->text().toStdString();
    const QImage exported(file("picture.png"));
    const QImage canvas = plot.canvas->grab().toImage();
    ASSERT_EQ(exported.size(), canvas.size());
    // The legend's swatches: the colours of the shown channels in the top right corner,
    // beyond what the plot itself shows there.
    const QRect corner(exported.width() / 2, 0, exported.width() / 2, exported.height() / 3);
    for (const int channel : {0, 2})
        EXPECT_GT(pixelsOf(exported, PlotCanvas::channelColor(channel), corner),
                  pixelsOf(canvas, PlotCanvas::channelColor(channel), corner) + 20)
            << channel;
    EXPECT_EQ(pixelsOf(exported, PlotCanvas::channelColor(1)), 0);

    asked = file("values");
    plot.csvButton->click();
    EXPECT_TRUE(QFileInfo::exists(file("values.csv")));
    asked = file("values.txt");
    plot.csvButton->click();
    EXPECT_TRUE(QFileInfo::exists(file("values.txt")));

    asked = file("missing/values.csv");
    plot.csvButton->click();
    EXPECT_TRUE(plot.statusLabel->text().contains(QStringLiteral("无法写入 ") + asked)) << plot.statusLabel->text().toStdString();
    EXPECT_FALSE(plot.exportError().isEmpty());
    EXPECT_TRUE(plot.statusLabel->text().endsWith(plot.exportError()));
}

TEST_F(PlotFixture, AnExportToAFullDiskFailsWithTheSystemsReasonAndLeavesNoFile)
{
    TinyTmpfs disk(64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << "no tiny file system to fill here: " << disk.reason().toStdString();
    open();
    QByteArray lines;
    for (int i = 0; i < 20000; ++i)
        lines += QByteArray::number(i) + "," + QByteArray::number(i * 0.001) + "\n";
    plot.addChunk(lines);
    ASSERT_TRUE(plot.exportPng(file("elsewhere.png")));
    EXPECT_GT(QFileInfo(file("elsewhere.png")).size(), 4096);
    ASSERT_TRUE(disk.leaveFree(0));
    const QStringList before = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const bool csv : {true, false}) {
        const QString path = disk.filePath(csv ? QStringLiteral("plot.csv") : QStringLiteral("plot.png"));
        EXPECT_FALSE(csv ? plot.exportCsv(path) : plot.exportPng(path));
        EXPECT_TRUE(plot.exportError().contains(QStringLiteral("No space left on device")))
            << plot.exportError().toStdString();
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }
}

// A header line from the device names the channels, in the legend and the CSV file.
TEST_F(PlotFixture, AHeaderLineNamesTheChannelsInTheCsvFile)
{
    open();
    plot.addChunk("time_ms,temp,hum\r\n10,21.5,40\r\n20,21.6,41\r\n");
    ASSERT_TRUE(plot.exportCsv(file("plot.csv")));
    QFile f(file("plot.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_EQ(lines[0], QByteArray("sample,time_s,time_ms,temp,hum"));
    EXPECT_TRUE(lines[2].endsWith(",20,21.6,41")) << lines[2].constData();
    EXPECT_EQ(plot.parser().skippedLines(), 0);
}

// A channel's values as the horizontal axis: the other channels drawn against them.
TEST_F(PlotFixture, AChannelCanBeTheHorizontalAxis)
{
    plot.resize(700, 400);
    open();
    QByteArray lines;
    for (int i = 0; i < 200; ++i)
        lines += "x:" + QByteArray::number(100 + (i % 50)) + " y:" + QByteArray::number((i % 50) * 2) + " z:-1\n";
    plot.addChunk(lines);
    // The channels are offered in the axis box once they are there.
    ASSERT_TRUE(waitUntil([&] { return plot.axisBox->count() == 5; }));
    EXPECT_EQ(plot.axisBox->itemText(2), QStringLiteral("x"));
    plot.axisBox->setCurrentIndex(2);
    EXPECT_EQ(plot.xChannel(), QStringLiteral("x"));
    EXPECT_EQ(plot.spanBox->value(), 1000);   // the window counts rows
    const auto [a, b] = plot.canvas->xRange();
    EXPECT_LT(a, 100.0);
    EXPECT_GT(b, 149.0);
    EXPECT_LT(b, 155.0);
    EXPECT_EQ(plot.canvas->readingsAt(120.2), (QStringList{"x=120", "y=40", "z=-1"}));
    // y rises with x: a diagonal, drawn over most of the width.
    const QImage picture = plot.canvas->grab().toImage();
    EXPECT_GT(pixelsOf(picture, PlotCanvas::channelColor(1)), 300);
    int left = picture.width(), right = 0, topAtLeft = 0, topAtRight = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).rgb() == PlotCanvas::channelColor(1).rgb()) {
                if (x < left) {
                    left = x;
                    topAtLeft = y;
                }
                if (x > right) {
                    right = x;
                    topAtRight = y;
                }
            }
    EXPECT_GT(right - left, picture.width() / 2);
    EXPECT_LT(topAtRight, topAtLeft);

    // Back to the sample axis.
    plot.axisBox->setCurrentIndex(1);
    EXPECT_TRUE(plot.xChannel().isEmpty());
    EXPECT_FALSE(plot.timeAxis());
}

// Hiding follows the channel's name: after Clear it stays hidden wherever it comes back.
TEST_F(PlotFixture, HidingFollowsTheChannelsName)
{
    open();
    plot.addChunk("temp:1 hum:2\n");
    ASSERT_TRUE(waitUntil([&] { return plot.legend->count() == 2; }));
    plot.legend->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(plot.channelShown(0));

    plot.clearButton->click();
    plot.addChunk("hum:2 temp:1\n");
    ASSERT_TRUE(waitUntil([&] { return plot.legend->count() == 2; }));
    EXPECT_EQ(plot.store().channelName(1), QStringLiteral("temp"));
    EXPECT_TRUE(plot.channelShown(0));
    EXPECT_FALSE(plot.channelShown(1));
    EXPECT_EQ(plot.legend->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(plot.legend->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(plot.canvas->readingsAt(0), QStringList{QStringLiteral("hum=2")});
}

// Sixteen channels that show up at once take a chunk each, not a full ring; Clear gives
// the memory back to the system.
TEST_F(PlotFixture, MemoryGrowsWithThePointsAndClearGivesItBack)
{
    open();
    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += QByteArray::number(i) + (i < 15 ? "," : "\n");
    const qint64 start = residentBytes();
    plot.addChunk(sixteen);
    EXPECT_LT(residentBytes() - start, 32 << 20);
    EXPECT_LE(plot.store().allocatedBytes(), 16 * (PlotStore::ChunkPoints * 24 + 4096));

    // Four channels of a million points: about 96 MB, then cleared.
    PlotRow row = PlotParser().feed("1,2,3,4\n").front();
    for (int i = 0; i < 1000000; ++i) {
        for (int k = 0; k < 4; ++k)
            row.values[size_t(k)].value = i + k;
        plot.store().addRow(row, i * 1e-4);
    }
    const qint64 full = residentBytes();
    EXPECT_GT(full - start, 80 << 20);
    plot.clearButton->click();
    EXPECT_EQ(plot.store().allocatedBytes(), 0);
    if (kFreedMemoryStays)
        GTEST_SKIP() << "the resident size after Clear is not measured under AddressSanitizer";
    EXPECT_LT(residentBytes() - start, 24 << 20) << "resident after Clear: " << (residentBytes() >> 20) << " MB";
}
