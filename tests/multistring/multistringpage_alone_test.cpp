// The multi-string page alone: no main window, a host that records what the page asks
// of it. Row sends, loop send on its own timer with each row's delay, the ways the loop
// stops, edits reported for saving, and the page's entries of the settings file.
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "RecordingDialogs.h"
#include "config/inifile.h"
#include "multistring/MultiStringPage.h"
#include "WaitUntil.h"

namespace {

// Runs the event loop for a fixed span of wall time, handing Qt slices of at most 5 ms so that
// timers and posted events fire; used where a case must show that nothing happens over a span,
// which waiting for a condition cannot prove.
void pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Builds a MultiStringPage on its own, with a Host made of four lambdas that record, in the
// fixture's fields, every send with its time, the channel readiness asked for, each loop switch
// and each edit report.
class MultiStringPageAlone : public ::testing::Test {
protected:
    // One row send as the host received it: the text as the row holds it, whether it goes as HEX,
    // and when.
    struct Sent {
        QString text;
        bool hex = false;
        qint64 at = 0;   // ms since the fixture started
    };
    RecordingDialogs dialogs;
    QElapsedTimer clock;
    QList<Sent> sent;
    // Returned by the host's readiness lambda; false makes loop ticks wait without sending.
    bool channelReady = true;
    QList<bool> loopSwitches;
    int edits = 0;
    std::function<void()> duringSend;   // what the window does while a row goes out
    std::unique_ptr<MultiStringPage> page;

    void SetUp() override
    {
        clock.start();
        // The Host is filled by position: the first lambda takes a send, the second answers
        // whether the channel is ready, the third records the loop being switched on or off, the
        // fourth counts edits.
        page.reset(new MultiStringPage(MultiStringPage::Host{
            [this](const QString& text, bool hex) {
                sent.append({text, hex, clock.elapsed()});
                // Runs inside the send callback, so a case can act while the page is in the middle
                // of a send, such as unticking the box or calling stopLoop.
                if (duringSend)
                    duringSend();
            },
            [this] { return channelReady; },
            [this](bool on) { loopSwitches << on; },
            [this] { ++edits; },
        }));
        page->resize(520, 400);
        // Both width arguments are zero; the cases in this file check sends and settings, not
        // geometry.
        page->buildRows(0, 0);
    }

    void setRow(int row, const QString& data, int order, int delay, bool hex = false)
    {
        page->rowHex(row)->setChecked(hex);
        page->rowData(row)->setText(data);
        page->rowOrder(row)->setText(QString::number(order));
        page->rowDelay(row)->setText(QString::number(delay));
    }

    void clearOrders()
    {
        for (int i = 0; i < MultiStringPage::RowCount; ++i)
            page->rowOrder(i)->setText(QStringLiteral("0"));
    }

    // Switches loop send on with no one-second wait before the first row.
    void startLoop()
    {
        // A 1 ms first interval makes the first tick come almost at once; after each send the page
        // sets the interval to the sent row's delay.
        page->loopTimer->setInterval(1);
        page->loopSendBox->setChecked(true);
    }

    QStringList sentTexts() const
    {
        QStringList texts;
        for (const Sent& s : sent)
            texts << s.text;
        return texts;
    }
};

TEST_F(MultiStringPageAlone, ARowButtonSendsItsStringAsHexOrText)
{
    page->rowSend(0)->click();   // the first default row: HEX
    page->rowSend(1)->click();
    setRow(7, QStringLiteral("a,b\\r\\n"), 0, 1000);
    page->rowSend(7)->click();
    page->rowSend(5)->click();   // empty: nothing goes out
    // Three and not four: row 5 is empty, so its click sends nothing and records nothing.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].text, QStringLiteral("13 00 FF 88"));
    EXPECT_TRUE(sent[0].hex);
    EXPECT_EQ(sent[1].text, QStringLiteral("output string"));
    EXPECT_FALSE(sent[1].hex);
    EXPECT_EQ(sent[2].text, QStringLiteral("a,b\\r\\n"));   // escapes are the sender's business
    // A send is no edit, and the loop did not start.
    EXPECT_EQ(edits, 0);
    EXPECT_TRUE(loopSwitches.isEmpty());
    EXPECT_EQ(page->loopLastSentRow, -1);
}

TEST_F(MultiStringPageAlone, LoopSendsByOrderAndWaitsEachRowsDelay)
{
    clearOrders();
    setRow(2, QStringLiteral("A"), 2, 80);
    setRow(5, QStringLiteral("B"), 1, 20, true);
    // Rows 2 and 9 both have order 2; the tie goes by row index, so A comes before C in every
    // round.
    setRow(9, QStringLiteral("C"), 2, 40);    // same order as A, further down: after A
    // Order 0 keeps row 11 out of the loop, whatever its data or delay.
    setRow(11, QStringLiteral("never"), 0, 1);
    startLoop();
    EXPECT_EQ(loopSwitches, QList<bool>{true});
    ASSERT_TRUE(waitUntil([&] { return sent.size() >= 7; }));
    page->loopSendBox->setChecked(false);

    // Traced: B has order 1 so it goes first, then A and C with order 2, then the loop wraps to B
    // again.
    EXPECT_EQ(sentTexts().mid(0, 7), QStringList({"B", "A", "C", "B", "A", "C", "B"}));
    EXPECT_TRUE(sent[0].hex);
    EXPECT_FALSE(sent[1].hex);
    // Each row's delay is the wait before the next one.
    const QHash<QString, int> delay{{"A", 80}, {"B", 20}, {"C", 40}};
    for (int i = 1; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Each gap is at least the previous row's delay, less 1 ms of timer rounding; for example,
        // B followed by A must be at least 19 ms apart.
        EXPECT_GE(sent[i].at - sent[i - 1].at, delay[sent[i - 1].text] - 1);
    }
    // The row sent last is painted red and its delay is kept in the interval field.
    const int last = page->loopLastSentRow;
    // The loop stopped after seven or more sends, so the last row can be any of the three looped
    // rows.
    EXPECT_TRUE(last == 2 || last == 5 || last == 9);
    EXPECT_EQ(page->rowSend(last)->palette().color(QPalette::ButtonText), QColor(Qt::red));
    EXPECT_EQ(page->loopIntervalEdit->text(), page->rowDelay(last)->text());
}

TEST_F(MultiStringPageAlone, LoopWaitsForTheChannelWithoutMovingOn)
{
    clearOrders();
    setRow(3, QStringLiteral("first"), 1, 5);
    setRow(4, QStringLiteral("second"), 2, 5);
    channelReady = false;
    startLoop();
    // With a 1 ms interval many ticks fire in 60 ms; none sends, and loopLastSentRow stays -1, so
    // once the channel is ready the loop starts with the first row by order.
    pump(60);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(page->loopSending());
    EXPECT_EQ(page->loopLastSentRow, -1);
    channelReady = true;
    ASSERT_TRUE(waitUntil([&] { return sent.size() >= 2; }));
    page->stopLoop();
    EXPECT_EQ(sentTexts().mid(0, 2), QStringList({"first", "second"}));
}

TEST_F(MultiStringPageAlone, TheLoopStopsForGood)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;   // before the loop starts
        int sendsBeforeStop;             // rows that went out before it stopped
    };
    // Each case ends the loop differently: from inside the send callback, through the page's own
    // stopLoop, or on the first tick because nothing is left to send.
    const Case cases[] = {
        {"box unticked during a send",
         [&] { duringSend = [&] { if (sent.size() == 2) page->loopSendBox->setChecked(false); }; }, 2},
        {"the window stops it (a failed send)", [&] { duringSend = [&] { page->stopLoop(); }; }, 1},
        {"nothing left to send",
         [&] {
             // Runs after rows 3 and 4 are set, so the only numbered rows are empty and the first
             // tick switches the loop off with nothing sent.
             page->rowData(3)->clear();
             page->rowData(4)->clear();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by every case, so the recorded sends, switches, send hook and
        // orders are reset before each one.
        sent.clear();
        loopSwitches.clear();
        duringSend = nullptr;
        clearOrders();
        setRow(3, QStringLiteral("x"), 1, 5);
        setRow(4, QStringLiteral("y"), 1, 5);
        c.prepare();
        startLoop();
        EXPECT_TRUE(waitUntil([&] { return !page->loopSending(); }));
        pump(60);   // more than ten delays: no tick comes after the stop
        EXPECT_EQ(sent.size(), c.sendsBeforeStop);
        EXPECT_FALSE(page->loopTimer->isActive());
        // Exactly one switch-on and one switch-off, whichever way the loop ended.
        EXPECT_EQ(loopSwitches, QList<bool>({true, false}));
        EXPECT_TRUE(page->loopIntervalEdit->isEnabled());
    }
    // No way of stopping the loop shows a dialog.
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(MultiStringPageAlone, EveryEditIsReportedForSaving)
{
    page->show();
    // One answer is queued for the note dialog that the double-click in the "note changed" case
    // opens.
    dialogs.inputAnswers = {{true, QStringLiteral("温度")}};
    const int width = page->rowSend(0)->width();
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"HEX box clicked", [&] { QTest::mouseClick(page->rowHex(4), Qt::LeftButton); }},
        {"data typed", [&] { QTest::keyClicks(page->rowData(4), QStringLiteral("k")); }},
        {"order typed", [&] { QTest::keyClick(page->rowOrder(4), Qt::Key_5); }},
        {"delay typed", [&] { QTest::keyClick(page->rowDelay(4), Qt::Key_0); }},
        {"note changed", [&] { QTest::mouseDClick(page->rowData(4), Qt::LeftButton); }},
        {"send buttons wider", [&] { page->widerButton->click(); }},
        {"send buttons narrower", [&] { page->narrowerButton->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = edits;
        c.act();
        // At least one report per action; more than one is also accepted.
        EXPECT_GE(edits, before + 1);
    }
    EXPECT_EQ(page->rowNote(4), QStringLiteral("温度"));
    // One wider click and one narrower click bring the send buttons back to their first width.
    EXPECT_EQ(page->rowSend(0)->width(), width);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(MultiStringPageAlone, KeepsItsEntriesOfTheSettingsFile)
{
    // N5 holds row 4's HEX flag and data, N105 its order, note and delay, N99 and N199 the last
    // row, and N1058 and N1087 page-wide values; 1057 and 1100 are not the page's. The literal is
    // split after \x02 because a hex escape would otherwise swallow the letters BB. In stored
    // fields \x02 stands for a comma, as the checks below show.
    const QByteArray file = ini::encode(QStringLiteral(
        "N105=7,注释\x02 note,50\r\nN5=H,AA\x02" "BB\r\n"
        "N199=,,\r\nN99=A,last\r\n"
        "N1058=,77\r\nN1087=,150\r\n"
        "N1057=,Y\r\nN1100=,English\r\n;end"));
    const ini::Text text(file);
    page->buildRowsFor(text, 500);
    QStringList notMine;
    // applySetting returns false for keys the page does not take, and those keys are collected.
    for (const ini::Entry& e : text.entries())
        if (!page->applySetting(e))
            notMine << QString::number(e.key);
    EXPECT_EQ(notMine, QStringList({"1057", "1100"}));

    EXPECT_TRUE(page->rowHex(4)->isChecked());
    EXPECT_EQ(page->rowData(4)->text(), QStringLiteral("AA,BB"));
    EXPECT_EQ(page->rowNote(4), QStringLiteral("注释, note"));
    EXPECT_EQ(page->rowOrder(4)->text(), QStringLiteral("7"));
    EXPECT_EQ(page->rowDelay(4)->text(), QStringLiteral("50"));
    EXPECT_EQ(page->rowData(98)->text(), QStringLiteral("last"));
    EXPECT_EQ(page->rowOrder(98)->text(), QStringLiteral("0"));   // empty fields leave the row's values
    EXPECT_EQ(page->loopIntervalEdit->text(), QStringLiteral("77"));
    EXPECT_EQ(page->rowSend(60)->width(), 150);

    // Saved back as the file stores them.
    std::map<int, QString> settings;
    // Only the two page-wide values go into the map: 1058 for the interval field and 1087 for the
    // send-button width.
    page->saveSettings(settings);
    EXPECT_EQ(settings, (std::map<int, QString>{{1058, QStringLiteral("77")}, {1087, QStringLiteral("150")}}));
    ini::Content content;
    // The per-row lines go through ini::write and are decoded back, so each check sees the text
    // exactly as it would be stored.
    content.rows = page->savedRows();
    const QString written = ini::decode(ini::write(content));
    EXPECT_TRUE(written.contains(QStringLiteral("\r\nN105=7,注释\x02 note,50\r\nN5=H,AA\x02" "BB\r\n")));
    // Row 98 was read with empty order, note and delay fields, so it is written back with the
    // row's own values: order 0, its default note and 1000.
    EXPECT_TRUE(written.contains(QStringLiteral("\r\nN199=0,99无注释,1000\r\nN99=A,last\r\n")));
}

} // namespace
