// Loop send against a pseudo-terminal peer. Most tests run the ticks themselves, so
// the order of what goes out is checked without depending on timing.
#include <QTest>
#include <gtest/gtest.h>

#include "FormFixture.h"
#include "PtyPair.h"
#include "display/RxMemo.h"
#include "multistring/MultiStringPage.h"
#include "network/NetworkChannels.h"

namespace {

class LoopSendTest : public PtyFormFixture {
protected:
    void openPort()
    {
        form->port->openOrClose();
        ASSERT_TRUE(form->ComPort->Connected());
    }

    // Switches loop send on and takes the timer over: the test ticks by hand.
    void startLoop()
    {
        form->multi->loopSendBox->setChecked(true);
        ASSERT_TRUE(form->multi->loopTimer->isActive());
        form->multi->loopTimer->stop();
    }

    // One tick; returns what the peer got from it (a marker written afterwards tells
    // "nothing" apart from "not arrived yet").
    QByteArray tick()
    {
        form->multi->loopTick();
        if (!form->ComPort->Connected())
            return "<closed>";
        form->ComPort->WriteStr("~");
        QByteArray got;
        while (!got.endsWith('~')) {
            const QByteArray more = pty->readPeer(1, 3000);
            if (more.isEmpty())
                return got + "<no marker>";
            got += more;
        }
        got.chop(1);
        return got;
    }

    QByteArray bytesOfRow(int row)
    {
        if (form->multi->rowHex(row)->isChecked())
            return QByteArray::fromHex(form->multi->rowData(row)->text().toLatin1());
        return form->receive->textToBytes(form->multi->rowData(row)->text());
    }

    QColor captionColour(int row) { return form->multi->rowSend(row)->palette().color(QPalette::ButtonText); }

    void setRow(int row, const QString& data, const char* order, const char* delay = "1000")
    {
        form->multi->rowHex(row)->setChecked(false);
        form->multi->rowData(row)->setText(data);
        form->multi->rowOrder(row)->setText(QString::fromLatin1(order));
        form->multi->rowDelay(row)->setText(QString::fromLatin1(delay));
    }

    void clearOrders()
    {
        for (int i = 0; i < MultiStringPage::RowCount; ++i)
            form->multi->rowOrder(i)->setText(QStringLiteral("0"));
    }
};

TEST_F(LoopSendTest, DefaultRowsGoOutAsRowOneThreeTwo)
{
    openPort();
    form->multi->rowDelay(0)->setText(QStringLiteral("25"));
    form->multi->rowDelay(2)->setText(QStringLiteral("7"));
    startLoop();
    const int sequence[] = {0, 2, 1, 0, 2, 1, 0};
    for (int row : sequence) {
        SCOPED_TRACE(row);
        EXPECT_EQ(tick(), bytesOfRow(row));
        // The row sent last stands out in red; the others are back to normal.
        EXPECT_EQ(captionColour(row), QColor(Qt::red));
        for (int other : {0, 1, 2})
            if (other != row)
                EXPECT_NE(captionColour(other), QColor(Qt::red));
        // Its delay is the wait before the next row, and is kept in Edit35.
        EXPECT_EQ(form->multi->loopIntervalEdit->text(), form->multi->rowDelay(row)->text());
        EXPECT_EQ(form->multi->loopTimer->interval(), form->multi->rowDelay(row)->text().toInt());
    }
    EXPECT_EQ(bytesOfRow(0), QByteArray::fromHex("1300FF88"));
    EXPECT_TRUE(form->multi->loopSendBox->isChecked());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(LoopSendTest, EqualOrdersKeepRowOrderAndOrderZeroIsNeverSent)
{
    openPort();
    clearOrders();
    setRow(4, QStringLiteral("five"), "1");
    setRow(1, QStringLiteral("two"), "1");
    setRow(6, QStringLiteral("seven"), "0");
    startLoop();
    for (const char* expected : {"two", "five", "two", "five", "two"})
        EXPECT_EQ(tick(), QByteArray(expected));
}

TEST_F(LoopSendTest, EditsDuringTheLoopAndOrderChangesAfterRestart)
{
    openPort();
    clearOrders();
    setRow(0, QStringLiteral("a"), "1");
    setRow(1, QStringLiteral("b"), "2");
    setRow(2, QStringLiteral("c"), "3");
    startLoop();
    EXPECT_EQ(tick(), QByteArray("a"));
    // Data is read at each send: an emptied row is skipped, a changed one sends anew.
    form->multi->rowData(1)->clear();
    form->multi->rowData(2)->setText(QStringLiteral("C!"));
    EXPECT_EQ(tick(), QByteArray("C!"));
    EXPECT_EQ(tick(), QByteArray("a"));
    form->multi->rowData(1)->setText(QStringLiteral("b"));
    // Order numbers count only from the next switch-on.
    form->multi->rowOrder(0)->setText(QStringLiteral("9"));
    EXPECT_EQ(tick(), QByteArray("b"));
    EXPECT_EQ(tick(), QByteArray("C!"));
    EXPECT_EQ(tick(), QByteArray("a"));
    form->multi->loopSendBox->setChecked(false);
    startLoop();
    EXPECT_EQ(tick(), QByteArray("b"));
    EXPECT_EQ(tick(), QByteArray("C!"));
    EXPECT_EQ(tick(), QByteArray("a"));
}

TEST_F(LoopSendTest, NothingToSendSwitchesTheLoopOffSilently)
{
    openPort();
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"every order 0", [&] { clearOrders(); }},
        {"the only numbered row is empty",
         [&] {
             clearOrders();
             setRow(5, QString(), "3");
         }},
        {"rows with data have order 0, numbered rows are empty",
         [&] {
             for (int i = 0; i < MultiStringPage::RowCount; ++i)
                 if (form->multi->rowOrder(i)->text() != QLatin1String("0"))
                     form->multi->rowData(i)->clear();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        startLoop();
        EXPECT_EQ(tick(), QByteArray());
        EXPECT_FALSE(form->multi->loopSendBox->isChecked());
        EXPECT_FALSE(form->multi->loopTimer->isActive());
        EXPECT_TRUE(form->sendPanel->timedSendBox->isEnabled());
        EXPECT_TRUE(form->multi->loopIntervalEdit->isEnabled());
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(LoopSendTest, ClosedPortTickWaitsWithoutMovingOn)
{
    startLoop();
    const qint32 before = form->sentByteCount;
    for (int n = 0; n < 3; ++n)
        form->multi->loopTick();
    // Nothing went out, no automatic opening was tried, the loop stays on.
    EXPECT_EQ(form->sentByteCount, before);
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_TRUE(form->multi->loopSendBox->isChecked());
    EXPECT_EQ(form->multi->loopLastSentRow, -1);

    // Once the port is open the loop starts with the first row, as if nothing happened.
    form->port->openOrClose();
    ASSERT_TRUE(form->ComPort->Connected());
    // Opening the port does not touch loop send; closing it does (checked below).
    ASSERT_TRUE(form->multi->loopSendBox->isChecked());
    EXPECT_EQ(tick(), bytesOfRow(0));
    EXPECT_EQ(tick(), bytesOfRow(2));

    form->port->openOrClose();   // close
    EXPECT_FALSE(form->multi->loopSendBox->isChecked());
}

TEST_F(LoopSendTest, NetworkChannelNotConnectedWaitsToo)
{
    form->ChannelMode = ChannelTcpClient;
    form->network->setConnected(false);
    startLoop();
    form->multi->loopTick();
    EXPECT_TRUE(form->multi->loopSendBox->isChecked());
    EXPECT_EQ(form->multi->loopLastSentRow, -1);
    EXPECT_EQ(form->sentByteCount, 0);
    form->multi->loopSendBox->setChecked(false);
    form->ChannelMode = ChannelSerial;
}

TEST_F(LoopSendTest, LoopSendAndTimedSendExcludeEachOther)
{
    form->sendPanel->timedSendBox->setChecked(true);
    form->sendPanel->timedSendTimer->start();
    form->multi->loopSendBox->setChecked(true);
    EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
    EXPECT_FALSE(form->sendPanel->timedSendBox->isEnabled());
    EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
    EXPECT_FALSE(form->sendPanel->intervalEdit->isEnabled());
    EXPECT_FALSE(form->multi->loopIntervalEdit->isEnabled());
    EXPECT_TRUE(form->multi->loopTimer->isActive());

    form->multi->loopSendBox->setChecked(false);
    EXPECT_TRUE(form->sendPanel->timedSendBox->isEnabled());
    EXPECT_TRUE(form->multi->loopIntervalEdit->isEnabled());
    EXPECT_FALSE(form->sendPanel->intervalEdit->isEnabled());   // comes back when timed send is next switched off
    EXPECT_FALSE(form->multi->loopTimer->isActive());
}

TEST_F(LoopSendTest, InvalidHexRowStopsTheLoopWithTheMessage)
{
    openPort();
    clearOrders();
    setRow(0, QStringLiteral("ok"), "1");
    form->multi->rowHex(1)->setChecked(true);
    form->multi->rowData(1)->setText(QStringLiteral("AA,55"));
    form->multi->rowOrder(1)->setText(QStringLiteral("2"));
    startLoop();
    EXPECT_EQ(tick(), QByteArray("ok"));
    EXPECT_EQ(tick(), QByteArray());
    EXPECT_FALSE(form->multi->loopSendBox->isChecked());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("不是有效HEX字符组合")));
}

TEST_F(LoopSendTest, RunsOnItsTimerWithEachRowsDelay)
{
    openPort();
    clearOrders();
    setRow(0, QStringLiteral("<1>"), "2", "1");
    setRow(3, QStringLiteral("<4>"), "1", "3");
    form->multi->loopTimer->setInterval(1);   // no one-second wait before the first row
    form->multi->loopSendBox->setChecked(true);
    const QByteArray expected = "<4><1><4><1><4><1>";
    const QByteArray got = pty->readPeer(expected.size(), 5000);
    form->multi->loopSendBox->setChecked(false);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(form->multi->loopTimer->isActive());
}

TEST_F(LoopSendTest, RowButtonsSendTheirRow)
{
    openPort();
    form->sendPanel->newLineBox->setChecked(true);
    form->receive->timeStampsBox->setChecked(true);
    form->multi->rowSend(0)->click();
    EXPECT_EQ(pty->readPeer(4, 3000), QByteArray::fromHex("1300FF88"));
    form->multi->rowSend(1)->click();
    EXPECT_EQ(pty->readPeer(15, 3000), QByteArray("output string\r\n"));

    // An empty row does nothing at all: no bytes, no count, no echo.
    const QString memo = form->receive->receiveBox->toPlainText();
    const qint32 sent = form->sentByteCount;
    form->multi->rowSend(5)->click();
    form->ComPort->WriteStr("~");
    EXPECT_EQ(pty->readPeer(1, 3000), QByteArray("~"));
    EXPECT_EQ(form->sentByteCount, sent);
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), memo);
}

} // namespace
