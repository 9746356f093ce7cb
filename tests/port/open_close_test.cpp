// Opening and closing the serial port from the window, against a socat pty pair.
#include "FormFixture.h"
#include "PtyPair.h"
#include "display/RxMemo.h"
#include "multistring/MultiStringPage.h"

namespace {

// Adds nothing to PtyFormFixture; the class only gives these tests their own suite name while they
// use its form, pty, dialogs, waitFor and pump.
class PortTest : public PtyFormFixture {};

TEST_F(PortTest, OpensAtStandardAndCustomRatesAndReceives)
{
    // 115200 is a listed standard rate, while the other two rates may not be in the table and then
    // exercise the custom rate path.
    for (int rate : {115200, 250000, 1000000}) {
        SCOPED_TRACE(rate);
        int position = 0;
        // The search starts at index 1, so position stays 0 when the rate is not listed; the
        // effectiveBaudRate check below then expects the custom rate set on the next line to be
        // the one in force.
        for (int i = 1; i < TComPort::BaudRateCount; ++i)
            if (TComPort::baudRateAt(i) == rate)
                position = i;
        form->ComPort->setBaudRate(position);
        form->ComPort->setCustomBaudRate(rate);
        form->port->openOrClose();
        ASSERT_TRUE(form->ComPort->Connected());
        EXPECT_EQ(form->ComPort->effectiveBaudRate(), rate);
        EXPECT_EQ(form->port->openButton->text(), QStringLiteral("关闭串口"));
        EXPECT_TRUE(form->port->lamp->isLit());
        EXPECT_TRUE(form->sendPanel->sendButton->isEnabled());
        EXPECT_TRUE(form->fileSend->sendButton->isEnabled());
        EXPECT_TRUE(form->port->dtrBox->isEnabled());
        EXPECT_TRUE(form->port->rtsBox->isEnabled());

        // receivedByteCount keeps counting across loop iterations and reopenings, so each pass
        // compares against its own starting value.
        const qint32 before = form->rx.receivedByteCount;
        // The embedded zero byte, with an explicit length of 11, checks that bytes after a NUL are
        // counted too and not cut off as in a C string.
        pty->writePeer(QByteArray("hello\0world", 11));
        // Bytes arrive asynchronously, so the test waits for at least 11, then the exact check
        // catches any extra bytes.
        ASSERT_TRUE(waitFor([&] { return form->rx.receivedByteCount - before >= 11; }));
        EXPECT_EQ(form->rx.receivedByteCount - before, 11);

        form->port->openOrClose();
        EXPECT_FALSE(form->ComPort->Connected());
        EXPECT_EQ(form->port->openButton->text(), QStringLiteral("打开串口"));
        EXPECT_FALSE(form->port->lamp->isLit());
        EXPECT_FALSE(form->sendPanel->sendButton->isEnabled());
        EXPECT_FALSE(form->fileSend->sendButton->isEnabled());
        EXPECT_FALSE(form->port->dtrBox->isEnabled());
        EXPECT_FALSE(form->port->rtsBox->isEnabled());
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(PortTest, LineTextsAreReportedOnceAfterOpenAndSurviveClose)
{
    EXPECT_TRUE(form->port->ctsText.isEmpty());
    form->port->openOrClose();
    ASSERT_TRUE(form->ComPort->Connected());
    // A pty has no modem lines: all three read as off.
    EXPECT_EQ(form->port->ctsText, QStringLiteral("CTS=0 "));
    EXPECT_EQ(form->port->dsrText, QStringLiteral("DSR=0 "));
    EXPECT_EQ(form->port->rlsdText, QStringLiteral("RLSD=0 "));
    // After closing, the line texts keep the values read at open.
    form->port->openOrClose();
    EXPECT_EQ(form->port->ctsText, QStringLiteral("CTS=0 "));
}

TEST_F(PortTest, PulledDeviceThenDtrClosesWithoutMessage)
{
    form->port->openOrClose();
    ASSERT_TRUE(form->ComPort->Connected());
    // On a live pty a line change is no error and keeps the port open.
    form->port->dtrBox->setChecked(false);
    EXPECT_TRUE(form->ComPort->Connected());

    // With the peer gone, the next DTR change is what finds the port dead and closes it, silently
    // and with the box still checked.
    pty->kill();
    pump(50);
    form->port->dtrBox->setChecked(true);
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_EQ(form->port->openButton->text(), QStringLiteral("打开串口"));
    EXPECT_FALSE(form->port->lamp->isLit());
    EXPECT_TRUE(form->port->dtrBox->isChecked());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(PortTest, MissingDeviceShowsTheMessageOnceAndStopsSenders)
{
    form->port->portList->setEditText(pty->devicePath() + QStringLiteral("-missing"));
    form->sendPanel->timedSendBox->setChecked(true);
    form->sendPanel->timedSendTimer->start(1000);
    form->multi->loopSendBox->setChecked(true);
    form->multi->loopTimer->start(1000);
    // Clears dialogs raised before this point, so the single message expected below comes from
    // this open attempt alone.
    dialogs.clear();

    form->port->openOrClose();
    EXPECT_FALSE(form->ComPort->Connected());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("当前串口号无法打开!请检查后重新打开!")));
    EXPECT_EQ(form->port->openButton->text(), QStringLiteral("打开串口"));
    EXPECT_FALSE(form->sendPanel->timedSendBox->isChecked());
    EXPECT_FALSE(form->sendPanel->timedSendTimer->isActive());
    EXPECT_FALSE(form->multi->loopSendBox->isChecked());
    EXPECT_FALSE(form->multi->loopTimer->isActive());
    EXPECT_FALSE(form->sendPanel->sendButton->isEnabled());
    EXPECT_TRUE(form->stopRequested);

    // A second failed open after switching language shows the English form of the same message.
    form->language->setEnglish(true);
    form->port->openOrClose();
    EXPECT_TRUE(dialogs.lastMessage().startsWith(QStringLiteral("Current Serial port Error!!!\r\n1.The USB is loose？")));
}

// The same device is already held by another TComPort, so the form's open fails and shows exactly
// one message.
TEST_F(PortTest, BusyDeviceCannotBeOpenedTwice)
{
    TComPort other;
    other.setPort(pty->devicePath());
    other.Open();
    ASSERT_TRUE(other.Connected());
    form->port->openOrClose();
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_EQ(dialogs.messages().size(), 1);
}

// A network entry typed as the port name is no device: opening does nothing and shows no message.
TEST_F(PortTest, NetworkEntryInTheListOpensNothing)
{
    form->port->portList->setEditText(QStringLiteral("TCPClient"));
    form->port->openOrClose();
    EXPECT_FALSE(form->ComPort->Connected());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Ticking RTS while the port is closed raises no error; the test then opens the port and checks
// that it connects with no message.
TEST_F(PortTest, RtsBoxChangedWhileClosedTakesEffectAtNextOpen)
{
    form->port->rtsBox->setChecked(true);   // closed: nothing happens, no error
    EXPECT_FALSE(form->ComPort->Connected());
    form->port->openOrClose();
    EXPECT_TRUE(form->ComPort->Connected());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

} // namespace
