// The waveform window as a component of its own: fed a receive history directly, with
// no main window around it.
#include <QCheckBox>
#include <QLineSeries>
#include <QToolButton>
#include <gtest/gtest.h>

#include "RecordingDialogs.h"
#include "display/ReceiveHistory.h"
#include "waveform/TForm2.h"

TEST(WaveformAlone, PlotsTheHistoryPagesThroughItAndRedrawsOnlyWhileLive)
{
    RecordingDialogs dialogs;
    ReceiveHistory history;
    TForm2 wave(history);
    for (int i = 0; i < 1200; ++i)
        history.rxRawHistory.append(char(i & 0xFF));
    history.receivedByteCount = 1200;

    wave.CheckBox14->setChecked(false);   // pages of 500, chosen by hand
    wave.toggleShown();
    ASSERT_TRUE(wave.isVisible());
    EXPECT_EQ(wave.Series1->count(), 500);
    EXPECT_EQ(wave.Series1->at(10).y(), 10.0);
    wave.BitBtn3->click();
    wave.BitBtn3->click();
    EXPECT_EQ(wave.Series1->count(), 200);   // the last page holds what is left
    EXPECT_EQ(wave.Series1->at(0).y(), double(1000 & 0xFF));
    wave.BitBtn3->click();                   // no page beyond the data
    EXPECT_EQ(wave.Series1->count(), 200);

    // Not live: new bytes wait for a click. Live: the refresh draws them.
    history.rxRawHistory.append(QByteArray(300, char(7)));
    history.receivedByteCount += 300;
    wave.refreshIfLive();
    EXPECT_EQ(wave.Series1->count(), 200);
    wave.CheckBox14->setChecked(true);
    wave.refreshIfLive();
    EXPECT_EQ(wave.Series1->at(wave.Series1->count() - 1).y(), 7.0);

    wave.toggleShown();
    EXPECT_FALSE(wave.isVisible());
    const qsizetype before = wave.Series1->count();
    history.rxRawHistory.append(QByteArray(10, char(9)));
    history.receivedByteCount += 10;
    wave.refreshIfLive();   // hidden: nothing drawn
    EXPECT_EQ(wave.Series1->count(), before);
}
