// The waveform window on a real main window, fed through the receive path.
#include <QChartView>
#include <QCheckBox>
#include <QLineSeries>
#include <QPushButton>
#include <QToolButton>
#include <QValueAxis>

#include "FormFixture.h"
#include "waveform/TForm2.h"

namespace {

// Uses the real main window and its waveform window, Form2, so data arrives through the receive
// path the program uses.
class WaveformWindow : public FormFixture {
protected:
    TForm2* wave = nullptr;

    void SetUp() override
    {
        FormFixture::SetUp();
        createForm();
        // With the 100 ms timer stopped, redraws happen only on the ticks a test calls.
        form->Refresh100msTimer->stop();   // ticks are driven by the tests
        // Clears dialogs shown while the form was built, so ProtocolHelp counts only its own
        // message.
        dialogs.clear();
        wave = form->Form2;
        ASSERT_NE(wave, nullptr);
    }

    void receive(const QByteArray& bytes) { form->receive->displayCOMdata(bytes, int(bytes.size())); }
    // count bytes counting up from `first`, in chunks as a port delivers them
    void receiveRamp(int count, int first = 0)
    {
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes.append(char((first + i) & 0xFF));
        for (int at = 0; at < count; at += 4096)
            receive(bytes.mid(at, 4096));
    }
    // The text of SpeedButton1 shows the byte range currently drawn.
    QString range() const { return wave->SpeedButton1->text(); }
    int points() const { return int(wave->Series1->count()); }
    void openWindow() { form->menus.waveformItem->trigger(); }
};

} // namespace

TEST_F(WaveformWindow, IsBuiltHiddenWithItsControls)
{
    EXPECT_FALSE(wave->isVisible());
    EXPECT_EQ(wave->windowTitle(), QStringLiteral("数据波形"));
    // Before any drawing the range reads "0-0" with no spaces; a drawn range always has " - ".
    EXPECT_EQ(range(), QStringLiteral("0-0"));
    EXPECT_EQ(wave->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->text(), QStringLiteral("显示波形"));
    EXPECT_EQ(wave->findChild<QToolButton*>(QStringLiteral("BitBtn2"))->text(), QStringLiteral("<500"));
    EXPECT_EQ(wave->findChild<QToolButton*>(QStringLiteral("BitBtn3"))->text(), QStringLiteral("500>"));
    EXPECT_EQ(wave->findChild<QCheckBox*>(QStringLiteral("CheckBox14"))->text(), QStringLiteral("实时刷新"));
    EXPECT_EQ(wave->findChild<QCheckBox*>(QStringLiteral("CheckBox13"))->text(), QStringLiteral("带符号数"));
    EXPECT_TRUE(wave->findChild<QCheckBox*>(QStringLiteral("CheckBox9"))->isChecked());
    EXPECT_EQ(wave->findChild<QCheckBox*>(QStringLiteral("CheckBox17"))->text(), QStringLiteral("8"));
    EXPECT_EQ(wave->Series1->pen().color(), QColor(Qt::red));
    for (QLineSeries* s : {wave->Series2, wave->Series3, wave->Series4})
        EXPECT_EQ(s->count(), 0);
}

TEST_F(WaveformWindow, MenuCommandTogglesTheWindowAndDrawsOnOpening)
{
    openWindow();
    EXPECT_TRUE(wave->isVisible());
    EXPECT_EQ(range(), QStringLiteral("0 - 0"));   // nothing received: empty chart
    EXPECT_EQ(points(), 0);

    openWindow();
    EXPECT_FALSE(wave->isVisible());
    receiveRamp(300);
    openWindow();
    EXPECT_EQ(range(), QStringLiteral("0 - 300"));
    ASSERT_EQ(points(), 300);
    // x counts from 1 within the page and y is the byte value, so byte 299 sits at x 300.
    EXPECT_EQ(wave->Series1->at(0), QPointF(1, 0));
    EXPECT_EQ(wave->Series1->at(299), QPointF(300, 299 & 0xFF));
    EXPECT_EQ(wave->bottomAxis->min(), 0);
    // The bottom axis always spans a full page of 500, however few points are drawn.
    EXPECT_EQ(wave->bottomAxis->max(), 500);
    // The axis fits the data 0..255: no more than a small margin either side.
    EXPECT_LE(wave->leftAxis->min(), 0);
    EXPECT_GE(wave->leftAxis->min(), -10);
    EXPECT_GE(wave->leftAxis->max(), 255);
    EXPECT_LE(wave->leftAxis->max(), 265);
    EXPECT_EQ(wave->leftAxis->tickInterval(), 50);
}

TEST_F(WaveformWindow, PagesThroughTheHistoryWhileRealTimeIsOff)
{
    receiveRamp(1000, 1);
    openWindow();
    EXPECT_EQ(range(), QStringLiteral("0 - 500"));
    EXPECT_EQ(points(), 500);

    // Pages are 500 bytes, so 1000 bytes make pages 0 and 1, and clicking past the last page does
    // nothing.
    wave->BitBtn3->click();   // "500>"
    EXPECT_EQ(range(), QStringLiteral("500 - 1000"));
    ASSERT_EQ(points(), 500);
    // Byte 500 has the value (500+1)&0xFF = 245 and is drawn at x 1.
    EXPECT_EQ(wave->Series1->at(0), QPointF(1, (500 + 1) & 0xFF));   // byte 500 at x = 1
    wave->BitBtn3->click();   // no later page: stays
    EXPECT_EQ(range(), QStringLiteral("500 - 1000"));
    EXPECT_EQ(wave->wavePage, 1u);

    wave->BitBtn2->click();   // "<500"
    EXPECT_EQ(range(), QStringLiteral("0 - 500"));
    wave->BitBtn2->click();
    EXPECT_EQ(wave->wavePage, 0u);

    // 1200 bytes give a third page that holds only the last 200.
    receiveRamp(200);
    wave->BitBtn3->click();
    wave->BitBtn3->click();
    EXPECT_EQ(range(), QStringLiteral("1000 - 1200"));
    EXPECT_EQ(points(), 200);

    // The page survives closing and reopening the window.
    openWindow();
    openWindow();
    EXPECT_EQ(range(), QStringLiteral("1000 - 1200"));
}

TEST_F(WaveformWindow, RealTimeShowsTheNewestBytesWhateverThePage)
{
    receiveRamp(1234);
    openWindow();
    wave->BitBtn3->click();
    wave->CheckBox14->setChecked(true);
    // In real time the newest 500 bytes are drawn, 1234-500 = 734 up to 1234, while wavePage keeps
    // the page chosen by hand.
    wave->BitBtn1->click();
    EXPECT_EQ(range(), QStringLiteral("734 - 1234"));
    ASSERT_EQ(points(), 500);
    EXPECT_EQ(wave->Series1->at(499), QPointF(500, 1233 & 0xFF));
    EXPECT_EQ(wave->wavePage, 1u);
}

TEST_F(WaveformWindow, RefreshTimerRedrawsEveryFifthTickOnlyInRealTime)
{
    receiveRamp(100);
    openWindow();
    receiveRamp(100);
    for (int i = 0; i < 10; ++i)
        form->Rfreues100msTimer();
    EXPECT_EQ(range(), QStringLiteral("0 - 100"));   // real time off: no redraw

    wave->CheckBox14->setChecked(true);
    // Resetting the counter makes the fifth tick from here the one that redraws.
    form->refreshTick = 0;
    for (int i = 0; i < 4; ++i)
        form->Rfreues100msTimer();
    EXPECT_EQ(range(), QStringLiteral("0 - 100"));
    form->Rfreues100msTimer();
    EXPECT_EQ(range(), QStringLiteral("0 - 200"));

    receiveRamp(100);
    openWindow();   // hidden: no redraw
    for (int i = 0; i < 10; ++i)
        form->Rfreues100msTimer();
    EXPECT_EQ(range(), QStringLiteral("0 - 200"));

    // The main window's running timer drives it.
    openWindow();
    receiveRamp(50);
    form->Refresh100msTimer->start();
    // After 100+100+100+50 bytes the running timer must redraw up to 350.
    EXPECT_TRUE(waitFor([&] { return range() == QStringLiteral("0 - 350"); }));
}

TEST_F(WaveformWindow, SignedValues)
{
    // 0xff, 0x80 and 0x7f read as -1, -128 and 127 when signed, and as 255, 128 and 127 when
    // unsigned.
    receive(QByteArray("\xff\x80\x7f", 3));
    openWindow();
    EXPECT_EQ(wave->Series1->at(0).y(), 255);
    wave->CheckBox13->setChecked(true);   // redraws by itself
    EXPECT_EQ(wave->Series1->at(0).y(), -1);
    EXPECT_EQ(wave->Series1->at(1).y(), -128);
    EXPECT_EQ(wave->Series1->at(2).y(), 127);
    // The axis follows the signed range with the same margin of at most 10.
    EXPECT_LE(wave->leftAxis->min(), -128);
    EXPECT_GE(wave->leftAxis->min(), -138);
    EXPECT_LE(wave->leftAxis->max(), 137);
    wave->CheckBox13->setChecked(false);
    EXPECT_EQ(wave->Series1->at(0).y(), 255);
}

TEST_F(WaveformWindow, ClearingTheWindowResetsToPageZero)
{
    receiveRamp(1200);
    openWindow();
    wave->BitBtn3->click();
    wave->BitBtn3->click();
    // Clearing the receive window empties the history, so a redraw shows nothing and the page
    // drops to 0.
    form->receive->clearButton->click();   // "清除窗口"
    wave->BitBtn1->click();
    EXPECT_EQ(range(), QStringLiteral("0 - 0"));
    EXPECT_EQ(points(), 0);
    EXPECT_EQ(wave->wavePage, 0u);
}

TEST_F(WaveformWindow, HighPageAfterTheHistoryWasCutBackShowsTheLastPage)
{
    form->receive->limit200kItem->trigger();
    receiveRamp(200000);
    openWindow();
    // Page 399 is 399×500 = 199500 up to 200000, the last page of the full history.
    wave->wavePage = 399;   // the last page before the cut
    wave->BitBtn1->click();
    EXPECT_EQ(range(), QStringLiteral("199500 - 200000"));

    // Crossing the 200k limit cuts the history back to the newest 100000. Page 399 is now beyond
    // the data, so the redraw falls back to the last page, 199, and its final byte is the one just
    // received.
    receive(QByteArray(1, char(0x42)));   // passes the limit: cut back to the newest 100000
    ASSERT_EQ(form->rx.receivedByteCount, 100000);
    wave->BitBtn1->click();
    EXPECT_EQ(range(), QStringLiteral("99500 - 100000"));
    ASSERT_EQ(points(), 500);
    EXPECT_EQ(wave->Series1->at(499).y(), 0x42);
    EXPECT_EQ(wave->wavePage, 199u);
}

TEST_F(WaveformWindow, ProtocolHelp)
{
    // The help button shows one message describing the implemented protocol.
    wave->findChild<QPushButton*>(QStringLiteral("BitBtn4"))->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(
        QStringLiteral("目前已实现单通道8位(1字节)分辨率,无协议,全部数据作为波形显示.")));
    EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("FF FD 02")));
}
