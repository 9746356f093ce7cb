// Automatic replies through the whole window: a pty pair plays the device (or a TCP
// peer on loopback), the rules answer what it sends across reads, after their delay,
// within the rate limit; a reply loop ends with the replies off and one message; the
// switch off sends nothing; the rules come back from the settings file; replies are
// counted and logged like any sent bytes.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

#include "../sessionlog/LogRecords.h"
#include "AutoReplyFixture.h"
#include "WaitUntil.h"
#include "app/WindowMenus.h"
#include "autoreply/AutoReply.h"
#include "config/inifile.h"
#include "network/NetworkChannels.h"
#include "serial/PortPanel.h"
#include "sessionlog/SessionLog.h"
#include "transmit/checksum.h"

using autoreply::MatchKind;
using autoreply::ReplyKind;
using autoreply::Rule;

namespace {

class AutoReplyWindow : public OpenPortFixture {
protected:
    void use(const QList<Rule>& rules, int rate = AutoReply::kDefaultRate)
    {
        replies().setRules(rules);
        replies().setRate(rate);
        replies().setRepliesOn(true);
    }
    // Waits until the window has received `n` bytes in all.
    bool receivedAtLeast(qsizetype n) { return waitUntil([&] { return form->rx.rxRawHistory.size() >= n; }, 5000); }
};

TEST_F(AutoReplyWindow, MenuItemOpensASmallWindowWithCaptionsInBothLanguages)
{
    ASSERT_NE(replies().menuItem, nullptr);
    EXPECT_TRUE(form->menus.toolsMenu->actions().contains(replies().menuItem));
    EXPECT_EQ(replies().menuItem->text(), QStringLiteral("自动应答..."));
    EXPECT_FALSE(replies().isVisible());
    replies().menuItem->trigger();
    EXPECT_TRUE(replies().isVisible());
    EXPECT_TRUE(replies().isWindow());
    EXPECT_FALSE(replies().isModal());
    EXPECT_EQ(replies().windowTitle(), QStringLiteral("自动应答"));
    EXPECT_EQ(replies().onBox->text(), QStringLiteral("启用自动应答"));
    EXPECT_FALSE(replies().repliesOn());
    EXPECT_EQ(replies().rate(), 10);

    // Add, edit in the table, remove.
    replies().addButton->click();
    ASSERT_EQ(replies().table->rowCount(), 1);
    replies().table->item(0, AutoReply::PatternColumn)->setText(QStringLiteral("login:"));
    replies().table->item(0, AutoReply::ResponseColumn)->setText(QStringLiteral("root\\r\\n"));
    qobject_cast<QSpinBox*>(replies().table->cellWidget(0, AutoReply::DelayColumn))->setValue(100);
    qobject_cast<QComboBox*>(replies().table->cellWidget(0, AutoReply::ChecksumColumn))->setCurrentIndex(checksum::Xor8);
    ASSERT_EQ(replies().rules().size(), 1);
    Rule expected = rule(MatchKind::Text, QStringLiteral("login:"), ReplyKind::Text, QStringLiteral("root\\r\\n"), 100);
    expected.checksumKind = checksum::Xor8;
    EXPECT_EQ(replies().rules()[0], expected);
    EXPECT_TRUE(replies().messageLabel->text().isEmpty());
    qobject_cast<QComboBox*>(replies().table->cellWidget(0, AutoReply::MatchColumn))->setCurrentIndex(1);
    EXPECT_EQ(replies().rules()[0].match, MatchKind::Hex);
    EXPECT_TRUE(replies().messageLabel->text().contains(QStringLiteral("规则1"))) << replies().messageLabel->text().toStdString();

    form->language->setEnglish(true);
    EXPECT_EQ(replies().menuItem->text(), QStringLiteral("Automatic replies..."));
    EXPECT_EQ(replies().windowTitle(), QStringLiteral("Automatic replies"));
    EXPECT_EQ(replies().addButton->text(), QStringLiteral("Add"));
    EXPECT_EQ(replies().table->horizontalHeaderItem(AutoReply::PatternColumn)->text(), QStringLiteral("Pattern"));
    EXPECT_TRUE(replies().messageLabel->text().startsWith(QStringLiteral("rule 1")));

    replies().table->setCurrentCell(0, AutoReply::PatternColumn);
    replies().removeButton->click();
    EXPECT_EQ(replies().table->rowCount(), 0);
    EXPECT_TRUE(replies().rules().isEmpty());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Text, HEX and regular expression rules, each with its pattern cut over two reads of
// the device, answer once each; the answer is byte for byte what the send box makes of
// the same text.
TEST_F(AutoReplyWindow, RulesAnswerPatternsCutOverReadsOnce)
{
    struct Case {
        Rule rule;
        QByteArray first;
        QByteArray second;
        QByteArray reply;
    } cases[] = {
        {rule(MatchKind::Text, QStringLiteral("OK\\r"), ReplyKind::Text, QStringLiteral("AT\\r\\n")), "xO", "K\ry", "AT\r\n"},
        {rule(MatchKind::Hex, QStringLiteral("AA 55"), ReplyKind::Hex, QStringLiteral("55 AA 00")), "\x01\xAA", "\x55\x02",
         QByteArray("\x55\xAA\x00", 3)},
        {rule(MatchKind::Regex, QStringLiteral("T=\\d+;"), ReplyKind::Text, QStringLiteral("ack")), "T=2", "1;", "ack"},
    };
    qsizetype total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule.pattern.toStdString());
        use({c.rule});
        pty->writePeer(c.first);
        total += c.first.size();
        ASSERT_TRUE(receivedAtLeast(total));
        pty->writePeer(c.second);
        total += c.second.size();
        ASSERT_TRUE(receivedAtLeast(total));
        EXPECT_EQ(pty->readPeer(c.reply.size(), 5000), c.reply);
        // Nothing more: once per match.
        EXPECT_TRUE(pty->readPeer(1, 300).isEmpty());
        EXPECT_EQ(replies().firedCount(0), 1);
    }
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(AutoReplyWindow, ChecksumIsTheSendBoxes)
{
    form->sendPanel->checksumKindBox->setCurrentIndex(checksum::ModbusCRC16);
    form->sendPanel->send(QStringLiteral("01 03 00 00 00 01"), true);
    const QByteArray fromSendBox = pty->readPeer(8, 5000);
    ASSERT_EQ(fromSendBox.size(), 8);
    form->sendPanel->checksumKindBox->setCurrentIndex(checksum::None);

    Rule r = rule(MatchKind::Text, QStringLiteral("poll"), ReplyKind::Hex, QStringLiteral("01 03 00 00 00 01"));
    r.checksumKind = checksum::ModbusCRC16;
    use({r});
    pty->writePeer("poll");
    EXPECT_EQ(pty->readPeer(8, 5000), fromSendBox);
}

TEST_F(AutoReplyWindow, ReplyWaitsForItsDelay)
{
    const int delay = 400;
    use({rule(MatchKind::Text, QStringLiteral("login:"), ReplyKind::Text, QStringLiteral("root\\r\\n"), delay)});
    QElapsedTimer clock;
    clock.start();
    pty->writePeer("login:");
    const QByteArray got = pty->readPeer(6, 10000);
    const qint64 took = clock.elapsed();
    EXPECT_EQ(got, QByteArray("root\r\n"));
    EXPECT_GE(took, delay);
    EXPECT_EQ(replies().pendingReplies(), 0);
    // With time stamps on, the reply shows in the receive window as the send box shows its own.
    ASSERT_TRUE(form->receive->timeStampsBox->isChecked());
    EXPECT_TRUE(waitUntil([&] {
        return form->receive->receiveBox->toPlainText().contains(QStringLiteral("]发→◇root\r\n□"));
    }, 5000)) << form->receive->receiveBox->toPlainText().toStdString();
}

// One flood of 40 matches: no more replies than the rate allows, the rest held back and
// counted; it is no loop, so the rule answers again a second later.
TEST_F(AutoReplyWindow, AFloodGetsNoMoreRepliesThanTheRate)
{
    const int rate = 5;
    use({rule(MatchKind::Text, QStringLiteral("OK"), ReplyKind::Text, QStringLiteral("R"))}, rate);
    QByteArray flood;
    for (int i = 0; i < 40; ++i)
        flood += "OK\r\n";
    pty->writePeer(flood);
    ASSERT_TRUE(receivedAtLeast(flood.size()));
    const QByteArray got = pty->readPeer(100, 1500);
    EXPECT_GE(got.size(), 1);
    EXPECT_LE(got.size(), rate);
    EXPECT_EQ(got.count('R'), got.size());
    EXPECT_EQ(replies().firedCount(0) + replies().heldBackCount(0), 40);
    EXPECT_EQ(replies().firedCount(0), got.size());
    EXPECT_TRUE(replies().table->item(0, AutoReply::CountColumn)->text().contains(QString::number(replies().heldBackCount(0))));
    EXPECT_TRUE(replies().repliesOn());
    EXPECT_TRUE(dialogs.messages().isEmpty());

    pty->writePeer("OK");
    EXPECT_EQ(pty->readPeer(1, 5000), QByteArray("R"));
    replies().resetButton->click();
    EXPECT_EQ(replies().firedCount(0), 0);
    EXPECT_EQ(replies().heldBackCount(0), 0);
}

// The device echoes everything, and the rule matches its own reply: the replies switch
// off with exactly one message, and the window goes on working.
TEST_F(AutoReplyWindow, AReplyLoopSwitchesRepliesOffWithOneMessage)
{
    const int rate = 5;
    use({rule(MatchKind::Text, QStringLiteral("PING"), ReplyKind::Text, QStringLiteral("PING\\r\\n"))}, rate);
    QByteArray echoed;
    auto echo = [&] {
        char buf[256];
        const ssize_t n = ::read(pty->peerFd(), buf, sizeof buf);
        if (n > 0) {
            echoed.append(buf, n);
            EXPECT_EQ(::write(pty->peerFd(), buf, size_t(n)), n);
        }
    };
    pty->writePeer("PING");
    EXPECT_TRUE(waitUntil([&] {
        echo();
        return !replies().repliesOn();
    }, 20000));
    // A while longer: no second message, nothing more goes out.
    waitUntil([&] {
        echo();
        return false;
    }, 1000);
    EXPECT_FALSE(replies().repliesOn());
    EXPECT_FALSE(replies().onBox->isChecked());
    ASSERT_EQ(dialogs.count(QStringLiteral("message")), 1);
    EXPECT_TRUE(dialogs.lastMessage().contains(QStringLiteral("PING")));
    EXPECT_EQ(echoed.count("PING\r\n"), replies().firedCount(0));
    EXPECT_LE(replies().firedCount(0), rate);
    EXPECT_EQ(replies().pendingReplies(), 0);

    form->sendPanel->send(QStringLiteral("alive"), false);
    EXPECT_EQ(pty->readPeer(5, 5000), QByteArray("alive"));
}

TEST_F(AutoReplyWindow, NothingGoesOutWhileSwitchedOffOrWithoutAChannel)
{
    use({rule(MatchKind::Text, QStringLiteral("OK"), ReplyKind::Text, QStringLiteral("R"))});
    replies().onBox->click();
    ASSERT_FALSE(replies().repliesOn());
    pty->writePeer("OK OK");
    ASSERT_TRUE(receivedAtLeast(5));
    EXPECT_TRUE(pty->readPeer(1, 500).isEmpty());
    EXPECT_EQ(replies().firedCount(0), 0);
    // Bytes received while off do not match once it is on again.
    pty->writePeer("O");
    ASSERT_TRUE(receivedAtLeast(6));
    replies().onBox->click();
    ASSERT_TRUE(replies().repliesOn());
    pty->writePeer("K");
    ASSERT_TRUE(receivedAtLeast(7));
    EXPECT_TRUE(pty->readPeer(1, 500).isEmpty());
    pty->writePeer("OK");
    EXPECT_EQ(pty->readPeer(1, 5000), QByteArray("R"));

    // A reply waiting for its delay is dropped when the replies go off.
    use({rule(MatchKind::Text, QStringLiteral("OK"), ReplyKind::Text, QStringLiteral("late"), 300)});
    pty->writePeer("OK");
    ASSERT_TRUE(waitUntil([&] { return replies().pendingReplies() == 1 || replies().firedCount(0) == 1; }, 5000));
    replies().setRepliesOn(false);
    EXPECT_EQ(replies().pendingReplies(), 0);
    EXPECT_TRUE(pty->readPeer(1, 700).isEmpty());

    // With the port closed nothing fires, whatever arrives.
    replies().setRepliesOn(true);
    form->port->openButton->click();
    ASSERT_FALSE(form->ComPort->Connected());
    const int before = replies().firedCount(0);
    replies().received("OK OK");
    EXPECT_EQ(replies().firedCount(0), before);
    EXPECT_EQ(replies().pendingReplies(), 0);
}

TEST_F(AutoReplyWindow, RulesSwitchAndRateSurviveARestart)
{
    QList<Rule> rules;
    Rule a = rule(MatchKind::Text, QStringLiteral("login:"), ReplyKind::Text, QStringLiteral("root\\r\\n"), 100);
    rules << a;
    Rule b = rule(MatchKind::Regex, QStringLiteral("a,b\r\nc/d\\e=f;g \"中文\" ,,//"), ReplyKind::Hex,
                  QStringLiteral("01 02"), 0);
    b.on = false;
    b.checksumKind = checksum::Add8;
    rules << b;
    for (int i = 0; i < AutoReply::kMaxRules - 2; ++i)
        rules << rule(MatchKind::Hex, QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')), ReplyKind::Text,
                      QStringLiteral("r%1,").arg(i));
    use(rules, 7);
    EXPECT_FALSE(replies().addButton->isEnabled());   // sixteen at most
    form->settings->save();

    QFile file(folder.path() + QStringLiteral("/tarvic51.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("\r\nN1180=,Y,7\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nN1181=,login:,YTT/0/100/root\\r\\n\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nN1196=,"));
    EXPECT_FALSE(bytes.contains("N1197="));

    form.reset();
    createForm();
    EXPECT_EQ(form->autoReply->rules(), rules);
    EXPECT_TRUE(form->autoReply->repliesOn());
    EXPECT_EQ(form->autoReply->rate(), 7);
    EXPECT_EQ(form->autoReply->table->rowCount(), AutoReply::kMaxRules);
    EXPECT_EQ(form->autoReply->table->item(1, AutoReply::PatternColumn)->text(), b.pattern);

    // Switched off and fewer rules: so it is read back.
    form->autoReply->setRules({a});
    form->autoReply->setRepliesOn(false);
    form->settings->save();
    form.reset();
    createForm();
    EXPECT_EQ(form->autoReply->rules(), QList<Rule>{a});
    EXPECT_FALSE(form->autoReply->repliesOn());
}

class AutoReplyNetwork : public FormFixture {};

TEST_F(AutoReplyNetwork, ATcpChannelOnLoopbackIsAnsweredAndTheReplyCounted)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    createForm();
    form->port->tcpClientItem->trigger();
    ASSERT_EQ(form->ChannelMode, ChannelTcpClient);
    form->network->remoteIP->setText(QStringLiteral("127.0.0.1"));
    form->network->remotePort->setText(QString::number(peer.serverPort()));
    form->network->Connect->click();
    ASSERT_TRUE(waitUntil([&] { return form->network->connected() && peer.hasPendingConnections(); }, 5000));
    QTcpSocket* peerSide = peer.nextPendingConnection();

    form->sessionLog->onItem->trigger();
    ASSERT_TRUE(form->sessionLog->logging());
    form->autoReply->setRules({rule(MatchKind::Text, QStringLiteral("Password:"), ReplyKind::Text,
                                    QStringLiteral("secret\\n"), 50)});
    form->autoReply->setRepliesOn(true);
    const qint32 sentBefore = form->sentByteCount;
    peerSide->write("Pass");
    ASSERT_TRUE(waitUntil([&] { return form->rx.rxRawHistory.size() >= 4; }, 5000));
    peerSide->write("word: ");
    QByteArray got;
    ASSERT_TRUE(waitUntil([&] {
        got += peerSide->readAll();
        return got.size() >= 7;
    }, 5000));
    EXPECT_EQ(got, QByteArray("secret\n"));
    EXPECT_EQ(form->sentByteCount - sentBefore, 7);
    EXPECT_EQ(form->autoReply->firedCount(0), 1);
    // The session log has it as sent, after what it answered.
    form->sessionLog->flush();
    const QList<LogRecord> log = readRecords(form->sessionLog->files(), false);
    EXPECT_EQ(joined(log, "TX"), QByteArray("secret\n"));
    EXPECT_EQ(joined(log, "RX"), QByteArray("Password: "));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().direction, "TX");
}

} // namespace
