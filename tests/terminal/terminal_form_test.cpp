// Typing into the receive window as a terminal, against a pseudo-terminal peer and a
// UDP peer; the terminal menu.
#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "FormFixture.h"
#include "PtyPair.h"
#include "display/RxMemo.h"
#include "network/NetworkChannels.h"

namespace {

// Every test starts with the pty port open, an empty receive window and a zero sent-byte count, so
// later counts and window text come only from that test's own typing.
class TerminalTest : public PtyFormFixture {
protected:
    void SetUp() override
    {
        PtyFormFixture::SetUp();
        form->port->openOrClose();
        ASSERT_TRUE(form->ComPort->Connected());
        form->receive->receiveBox->clear();
        form->sentByteCount = 0;
    }

    // The line-mode and key-mode items are set opposite to each other. `show` controls echoing
    // typed keys into the window, and `lf` adds a line feed after a carriage return.
    void setModes(bool line, bool show, bool lf)
    {
        form->sendPanel->lineModeItem->setChecked(line);
        form->sendPanel->keyModeItem->setChecked(!line);
        form->sendPanel->showTypedItem->setChecked(show);
        form->sendPanel->crAddsLfItem->setChecked(lf);
    }

    // Keys go to the receive window, which acts as the terminal's keyboard.
    void type(const QList<Qt::Key>& keys)
    {
        for (Qt::Key k : keys)
            QTest::keyClick(form->receive->receiveBox, k);
    }

    // What the peer got, up to a marker the test writes after the typing, so that
    // "nothing sent" is told apart from "not arrived yet".
    QByteArray peerGot(int expected)
    {
        // The marker is written straight to the port, after any typed bytes. The checks on
        // sentByteCount after peerGot show that it is not counted.
        form->ComPort->WriteStr("~");
        QByteArray got = pty->readPeer(expected + 1, 3000);
        // A missing marker means data was lost or late. The appended text makes the byte
        // comparison fail visibly.
        if (!got.endsWith('~'))
            return got + "<no marker>";
        got.chop(1);
        return got;
    }
};

} // namespace

TEST_F(TerminalTest, KeyModeSendsEveryKeyAtOnce)
{
    // Key mode with LF after CR: a single Return puts two bytes on the wire and counts 2.
    setModes(false, false, true);
    type({Qt::Key_Return});
    EXPECT_EQ(peerGot(2).toHex(' '), "0d 0a");
    EXPECT_EQ(form->sentByteCount, 2);
    type({Qt::Key_A});
    EXPECT_EQ(peerGot(1).toHex(' '), "61");
    EXPECT_EQ(form->sentByteCount, 3);
    // Without local echo the window shows nothing of it.
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QString());

    form->sendPanel->showTypedItem->setChecked(true);
    // The echo is appended after this text, so the window check below shows exactly what the echo
    // added.
    form->winprint(QStringLiteral("rx:"));
    QTest::keyClicks(form->receive->receiveBox, QStringLiteral("Hi"));
    type({Qt::Key_Return, Qt::Key_Backspace});
    // Five bytes: H, i, CR, LF and Backspace. The count goes from 3 to 8.
    EXPECT_EQ(peerGot(5).toHex(' '), "48 69 0d 0a 08");
    // The echo: H, i, the line break, then the Backspace takes the line break back.
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("rx:Hi"));
    EXPECT_EQ(form->sentByteCount, 8);
}

TEST_F(TerminalTest, ACharacterTheEncodingLacksIsRefusedWithAMessage)
{
    // In GBK, 'a' is one byte (61) and '中' is two (d6 d0), while the Thai letter cannot be encoded
    // at all.
    form->receive->setTextEncoding(ReceiveView::EncodingGBK);
    for (bool line : {false, true}) {
        setModes(line, true, false);
        dialogs.clear();
        for (const QString& typed : {QStringLiteral("a"), QStringLiteral("ก"), QStringLiteral("中")}) {
            // The key code is 0 and only the event's text carries the character, as with input
            // from an input method.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
            QCoreApplication::sendEvent(form->receive->receiveBox, &press);
        }
        if (line)
            type({Qt::Key_Return});
        // "ก" (Thai) is neither sent, nor shown, nor kept for the line; the rest goes out.
        EXPECT_EQ(peerGot(line ? 4 : 3).toHex(' '), line ? "61 d6 d0 0d" : "61 d6 d0") << line;
        // The dialog record is cleared for each mode, so exactly one refusal is expected per run.
        EXPECT_EQ(dialogs.count(QStringLiteral("message")), 1) << line;
        EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("ก"))) << line;
        EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("GBK"))) << line;
        EXPECT_FALSE(form->receive->receiveBox->toPlainText().contains(QStringLiteral("ก"))) << line;
        form->receive->receiveBox->clear();
    }
}

TEST_F(TerminalTest, LineModeSendsTheEditedLineOnEnter)
{
    struct Case {
        const char* name;
        bool lf;
        QList<Qt::Key> keys;
        QByteArray bytes;
        QString window;
    } cases[] = {
        {"a b BS c Enter", false, {Qt::Key_A, Qt::Key_B, Qt::Key_Backspace, Qt::Key_C, Qt::Key_Return}, "ac\r", "ac\r\n"},
        {"x Enter with LF", true, {Qt::Key_X, Qt::Key_Return}, "x\r\n", "x\r\n"},
    };
    // In line mode the window shows the edited line even with echo off. The first case shows "ac"
    // followed by a line break, while the wire gets only "ac" and CR.
    for (const Case& c : cases) {
        setModes(true, false, c.lf);
        form->receive->receiveBox->clear();
        form->sentByteCount = 0;
        type(c.keys);
        EXPECT_EQ(peerGot(int(c.bytes.size())).toHex(' '), c.bytes.toHex(' ')) << c.name;
        EXPECT_EQ(form->sentByteCount, c.bytes.size()) << c.name;
        EXPECT_EQ(form->receive->receiveBox->toPlainText(), c.window) << c.name;
    }
    // Nothing goes out before Enter.
    type({Qt::Key_Q});
    EXPECT_EQ(peerGot(0), QByteArray());
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("x\r\nq"));
}

TEST_F(TerminalTest, KeysTypedWhileThePortIsClosedDoNotAppear)
{
    form->winprint(QStringLiteral("before"));
    for (bool line : {false, true}) {
        setModes(line, true, false);
        // With the port closed, typing must neither echo nor count.
        form->ComPort->Close();
        type({Qt::Key_A, Qt::Key_Return});
        EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("before")) << line;
        EXPECT_EQ(form->sentByteCount, 0) << line;
        form->port->openOrClose();
        ASSERT_TRUE(form->ComPort->Connected());
        // Reopening sends nothing left over from the keys typed while the port was closed.
        EXPECT_EQ(peerGot(0), QByteArray()) << line;
    }
}

TEST_F(TerminalTest, CopyKeysAndSelectAllAreTheWindowsOwn)
{
    setModes(false, true, false);
    form->winprint(QStringLiteral("received"));
    // These keys stay with the window: Ctrl+A selects all, then Ctrl+C, Ctrl+V, Ctrl+Return and
    // Right send nothing, even though terminal::typedText maps Ctrl+V and Ctrl+Return to codes.
    QTest::keyClick(form->receive->receiveBox, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->receive->receiveBox->selectedText(), QStringLiteral("received"));
    QTest::keyClick(form->receive->receiveBox, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(form->receive->receiveBox, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(form->receive->receiveBox, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(form->receive->receiveBox, Qt::Key_Right);
    EXPECT_EQ(peerGot(0), QByteArray());
    EXPECT_EQ(form->sentByteCount, 0);
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("received"));
    // Other control keys go out as their codes.
    QTest::keyClick(form->receive->receiveBox, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(form->receive->receiveBox, Qt::Key_Escape);
    EXPECT_EQ(peerGot(2).toHex(' '), "02 1b");
}

TEST_F(TerminalTest, AFailedWriteCountsNothingAndShowsTheKey)
{
    setModes(false, false, false);
    // After the hang-up, the typed key fails to write. It is not counted and raises no message
    // box, yet it appears in the window although echo is off.
    pty->kill();  // the device goes away; the next write fails
    type({Qt::Key_A});
    EXPECT_EQ(form->sentByteCount, 0);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(form->receive->receiveBox->toPlainText(), QStringLiteral("a"));
}

TEST_F(TerminalTest, MenuItemsKeepTheModesOppositeAndSave)
{
    const QString ini = folder.path() + QStringLiteral("/tarvic51.ini");
    // The search finds the first "N<key>=," anywhere in the file and returns only the single
    // character after it.
    auto saved = [&](int key) {
        QFile f(ini);
        if (!f.open(QIODevice::ReadOnly))
            return QString("<no file>");
        const QByteArray all = f.readAll();
        const QByteArray tag = "N" + QByteArray::number(key) + "=,";
        const qsizetype at = all.indexOf(tag);
        return at < 0 ? QString("<no key>") : QString::fromLatin1(all.mid(at + tag.size(), 1));
    };
    setModes(false, false, false);
    // Each trigger flips its own item, clears the other one and saves both at once.
    form->sendPanel->lineModeItem->trigger();
    EXPECT_TRUE(form->sendPanel->lineModeItem->isChecked());
    EXPECT_FALSE(form->sendPanel->keyModeItem->isChecked());
    EXPECT_EQ(saved(1071), "Y");
    EXPECT_EQ(saved(1072), "N");
    form->sendPanel->lineModeItem->trigger();
    EXPECT_FALSE(form->sendPanel->lineModeItem->isChecked());
    EXPECT_TRUE(form->sendPanel->keyModeItem->isChecked());
    EXPECT_EQ(saved(1072), "Y");
    // Turning key mode off turns line mode back on, so exactly one mode stays ticked.
    form->sendPanel->keyModeItem->trigger();
    EXPECT_FALSE(form->sendPanel->keyModeItem->isChecked());
    EXPECT_TRUE(form->sendPanel->lineModeItem->isChecked());

    form->sendPanel->showTypedItem->trigger();
    EXPECT_EQ(saved(1073), "Y");
    // Two triggers in a row show that the setting is saved on every change, not only on the first.
    form->sendPanel->crAddsLfItem->trigger();
    EXPECT_EQ(saved(1076), "Y");
    form->sendPanel->crAddsLfItem->trigger();
    EXPECT_EQ(saved(1076), "N");
}

// The terminal writes to the chosen network channel too.
class TerminalUdpTest : public FormFixture {};

TEST_F(TerminalUdpTest, KeysGoToTheUdpPeer)
{
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    createForm();
    form->network->netBindAddress = QHostAddress::LocalHost;
    form->sendPanel->keyModeItem->setChecked(true);
    form->sendPanel->lineModeItem->setChecked(false);
    form->sendPanel->crAddsLfItem->setChecked(true);
    form->port->udpItem->trigger();
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.localPort()));
    // Local port 0 lets the system pick a free port.
    form->network->localPort->setText(QStringLiteral("0"));

    // The channel is not started yet, so this key is dropped and must not reach the peer or the
    // count.
    QTest::keyClick(form->receive->receiveBox, Qt::Key_A);  // not started yet: dropped
    form->network->Connect->click();
    ASSERT_TRUE(form->network->connected());
    QTest::keyClick(form->receive->receiveBox, Qt::Key_B);
    QTest::keyClick(form->receive->receiveBox, Qt::Key_Return);
    QList<QByteArray> got;
    // The datagrams are collected while polling, because they can arrive after the key clicks
    // return.
    waitFor([&] {
        while (peer.hasPendingDatagrams())
            got << peer.receiveDatagram().data();
        return got.size() >= 2;
    });
    // Each key goes as its own datagram, and Return expands to CR LF, so the count is 3.
    EXPECT_EQ(got, (QList<QByteArray>{"b", "\r\n"}));
    EXPECT_EQ(form->sentByteCount, 3);
}
