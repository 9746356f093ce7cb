// The baud list: standard positions, custom rates and their messages, refused
// rates, and the setup dialog.
#include "PortListFixture.h"
#include "PtyPair.h"

class BaudList : public PortListFixture {
protected:
    // The serial channel on a pty, open.
    void openOn(PtyPair& pty)
    {
        typePort(pty.devicePath());
        form->port->openButton->click();
        ASSERT_TRUE(form->ComPort->Connected());
    }
};

TEST_F(BaudList, CustomRateAnswers)
{
    struct Case {
        bool confirmed;
        QString answer;
        QString message;  // empty: none
        int position;     // of the component and the list afterwards
        int customRate;   // when position is 0
    };
    const Case cases[] = {
        {true, "60000000", "The highest baudrate is 50M BPS", 0, 50000000},
        {true, "50", "The lowest baudrate is 110 BPS", 0, 110},
        {true, "-7", "The lowest baudrate is 110 BPS", 0, 110},
        {true, "99999999999999999999999", "The highest baudrate is 50M BPS", 0, 50000000},
        {true, " 250000 ", "", 0, 250000},
        {true, "abc", "please input a number!", 13, 0},
        {true, "12.5", "please input a number!", 13, 0},
        {true, "", "It's none!", 13, 0},
        {false, "", "It's none!", 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString() + (c.confirmed ? "" : " (cancel)"));
        chooseBaud(13);
        dialogs.clear();
        dialogs.inputAnswers = {{c.confirmed, c.answer}};

        chooseBaud(0);
        ASSERT_EQ(dialogs.count("input"), 1);
        EXPECT_EQ(dialogs.shown[0].caption, "Custom baudrate");
        EXPECT_EQ(dialogs.shown[0].text, "Please input  the custom baud rate:         ");
        EXPECT_EQ(dialogs.messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(form->ComPort->BaudRate(), c.position);
        EXPECT_EQ(form->port->baudList->currentIndex(), c.position);
        EXPECT_EQ(form->port->customBaudInput->isHidden(), c.position != 0);
        if (c.position == 0) {
            EXPECT_EQ(form->ComPort->CustomBaudRate(), c.customRate);
            EXPECT_EQ(form->port->customBaudInput->text(), QString::number(c.customRate));
        }
    }

    // A custom rate in use stays when the next question is cancelled.
    dialogs.inputAnswers = {{true, "250000"}, {false, ""}};
    chooseBaud(0);
    chooseBaud(0);
    EXPECT_EQ(dialogs.lastMessage(), "It's none!");
    EXPECT_EQ(form->ComPort->BaudRate(), 0);
    EXPECT_EQ(form->ComPort->CustomBaudRate(), 250000);
    EXPECT_EQ(form->port->baudList->currentIndex(), 0);
    EXPECT_FALSE(form->port->customBaudInput->isHidden());
    EXPECT_EQ(form->port->customBaudInput->text(), "250000");

    // A standard position hides the custom field.
    chooseBaud(7);
    EXPECT_EQ(form->ComPort->BaudRate(), 7);
    EXPECT_TRUE(form->port->customBaudInput->isHidden());
}

TEST_F(BaudList, CustomRateAppliesToTheOpenPort)
{
    PtyPair pty;
    openOn(pty);
    dialogs.inputAnswers = {{true, "250000"}};
    chooseBaud(0);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_TRUE(form->ComPort->Connected());
    EXPECT_EQ(form->ComPort->effectiveBaudRate(), 250000);
}

TEST_F(BaudList, RefusedCustomRateFallsBackTo115200WithTheMessage)
{
    PtyPair pty;
    openOn(pty);
    pty.kill(); // a device that has gone refuses every setting
    dialogs.inputAnswers = {{true, "250000"}};
    chooseBaud(0);
    EXPECT_EQ(dialogs.messages(), QStringList{"This Port does not support the baudrate,Please try 115200BPS!"});
    EXPECT_EQ(form->port->baudList->currentIndex(), 13);
    EXPECT_EQ(form->ComPort->BaudRate(), 13);
    EXPECT_TRUE(form->port->customBaudInput->isHidden());
}

TEST_F(BaudList, RefusedStandardRateFallsBackTo115200Silently)
{
    PtyPair pty;
    openOn(pty);
    chooseBaud(7);
    ASSERT_EQ(form->ComPort->BaudRate(), 7);
    pty.kill();
    chooseBaud(9);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(form->port->baudList->currentIndex(), 13);
    // Nothing can be set on the gone device: it is closed, and opens at 115200 next time.
    EXPECT_EQ(form->ComPort->BaudRate(), 13);
    EXPECT_FALSE(form->ComPort->Connected());
}

TEST_F(BaudList, SetupDialogTakesPortAndRate)
{
    PtyPair pty;
    form->port->rebuildPortList(); // no ports: TCPClient
    choosePort("TCPClient");
    typePort("/dev/null-port"); // back to the serial channel, on a port that is not there
    ASSERT_EQ(form->ChannelMode, ChannelSerial);

    answerSetupDialog([&](SetupDialog* d) {
        d->portBox()->setEditText(pty.devicePath());
        d->baudRateBox()->setCurrentIndex(9);
    }, true);
    form->port->settingsButton->click();
    EXPECT_EQ(form->ComPort->Port(), pty.devicePath());
    EXPECT_EQ(form->ComPort->BaudRate(), 9);
    EXPECT_EQ(form->port->baudList->currentIndex(), 9);
    EXPECT_EQ(form->port->portList->currentText(), pty.devicePath());
    EXPECT_TRUE(form->port->customBaudInput->isHidden());

    // "Custom" in the dialog asks for the rate.
    dialogs.inputAnswers = {{true, "300000"}};
    answerSetupDialog([](SetupDialog* d) { d->baudRateBox()->setCurrentIndex(0); }, true);
    form->port->settingsItem->trigger();
    EXPECT_EQ(dialogs.count("input"), 1);
    EXPECT_EQ(form->ComPort->BaudRate(), 0);
    EXPECT_EQ(form->ComPort->CustomBaudRate(), 300000);
    EXPECT_FALSE(form->port->customBaudInput->isHidden());

    // Cancel changes nothing and asks nothing.
    answerSetupDialog([](SetupDialog* d) { d->baudRateBox()->setCurrentIndex(3); }, false);
    form->port->settingsButton->click();
    EXPECT_EQ(dialogs.count("input"), 1);
    EXPECT_EQ(form->ComPort->BaudRate(), 0);
    EXPECT_EQ(form->port->baudList->currentIndex(), 0);
    EXPECT_FALSE(form->port->customBaudInput->isHidden());

    // The port typed in the dialog opens.
    form->port->openButton->click();
    EXPECT_TRUE(form->ComPort->Connected());
}
