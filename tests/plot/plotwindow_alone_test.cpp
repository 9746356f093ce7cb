// The plot window as a component of its own, fed chunks directly, no main window.
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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
