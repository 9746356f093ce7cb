// The data plot in the whole window: lines a device writes into a pty reach the plot
// through the serial port and the receive view.
#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include "FormFixture.h"
#include "app/WindowMenus.h"
#include "plot/PlotWindow.h"
#include "serial/TComPort.h"

using PlotFormTest = PtyFormFixture;

TEST_F(PlotFormTest, TheToolsMenuItemOpensThePlotWhichHoldsWhatThePortReceives)
{
    // The item sits right after the waveform's.
    const QList<QAction*> tools = form->menus.toolsMenu->actions();
    const qsizetype wave = tools.indexOf(form->menus.waveformItem);
    ASSERT_GE(wave, 0);
    ASSERT_LT(wave + 1, tools.size());
    EXPECT_EQ(tools[wave + 1]->objectName(), QStringLiteral("PlotItem"));
    EXPECT_EQ(tools[wave + 1]->text(), QStringLiteral("数据曲线(文本数值)"));

    form->ComPort->setPort(pty->devicePath());
    form->ComPort->Open();
    pty->writePeer("1,2,3\n");   // before the plot was opened: not plotted
    ASSERT_TRUE(waitFor([&] { return form->rx.rxRawHistory.size() >= 6; }));

    tools[wave + 1]->trigger();
    ASSERT_TRUE(form->plot->isVisible());
    QByteArray lines;
    for (int i = 0; i < 500; ++i)
        lines += "t:" + QByteArray::number(i) + " v:" + QByteArray::number(i * 0.5) + "\r\n";
    // A line cut in two writes, and a line of noise.
    const qsizetype lineEnd = lines.indexOf('\n', 4003) + 1;
    pty->writePeer(lines.left(4003));
    pump(20);
    pty->writePeer(lines.mid(4003, lineEnd - 4003) + "garbage line\r\n" + lines.mid(lineEnd));
    ASSERT_TRUE(waitFor([&] { return form->plot->store().rowCount() == 500; }, 10000))
        << form->plot->store().rowCount();
    EXPECT_EQ(form->plot->parser().skippedLines(), 1);
    ASSERT_EQ(form->plot->store().channelCount(), 2);
    EXPECT_EQ(form->plot->store().channelName(1), QStringLiteral("v"));
    for (qsizetype i = 0; i < 500; ++i) {
        ASSERT_EQ(form->plot->store().value(0, i), double(i));
        ASSERT_EQ(form->plot->store().value(1, i), i * 0.5);
    }
    form->ComPort->Close();

    // English captions reach the plot's item too.
    form->language->setEnglish(true);
    EXPECT_EQ(tools[wave + 1]->text(), QStringLiteral("Data Plot (text values)"));
}

// A line that names one label many times once wrote past the row and ended the program:
// sent by a device through the port to the window with the plot opened once.
TEST_F(PlotFormTest, ALineRepeatingALabelIsOneValuePerChannel)
{
    form->plot->toggleShown();
    form->plot->toggleShown();   // opened once, closed again: it still collects
    ASSERT_TRUE(form->plot->collecting());
    form->ComPort->setPort(pty->devicePath());
    form->ComPort->Open();

    QByteArray adc;
    for (int i = 0; i < 20; ++i)
        adc += "adc=" + QByteArray::number(i) + " ";
    pty->writePeer(QByteArray("x:1 ").repeated(18) + "\r\n" + adc + "\r\n" + QByteArray("x:2 ").repeated(40) +
                   "y:3\r\n");
    ASSERT_TRUE(waitFor([&] { return form->plot->store().rowCount() == 3; }, 10000))
        << form->plot->store().rowCount();
    const PlotStore& store = form->plot->store();
    ASSERT_EQ(store.channelCount(), 3);
    EXPECT_EQ(store.channelName(0), QStringLiteral("x"));
    EXPECT_EQ(store.size(0), 2);
    EXPECT_EQ(store.value(0, 0), 1.0);
    EXPECT_EQ(store.value(0, 1), 2.0);
    EXPECT_EQ(store.channelName(1), QStringLiteral("adc"));
    EXPECT_EQ(store.size(1), 1);
    EXPECT_EQ(store.value(1, 0), 19.0);
    EXPECT_EQ(store.size(2), 1);
    form->ComPort->Close();
}
