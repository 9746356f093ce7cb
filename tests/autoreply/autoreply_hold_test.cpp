// Automatic replies keep off a line an operation holds: a YMODEM file from lrzsz with the
// rule's pattern in it goes through untouched (said once), the rule answers again after;
// a regular expression that takes too long is switched off with one message; rule
// entries of the settings file that cannot be read are named and written back as they were.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "LongestWait.h"
#include "../xmodem/LrzszPeer.h"
#include "AutoReplyFixture.h"
#include "SavedSetting.h"
#include "WaitUntil.h"
#include "app/WindowChannel.h"
#include "autoreply/AutoReply.h"
#include "services/appfolders.h"
#include "serial/PortPanel.h"
#include "xmodem/ModemTransfer.h"

using autoreply::MatchKind;
using autoreply::ReplyKind;
using autoreply::Rule;

namespace {

// Fixture with the port already open; shown() gives the receive box's plain text, which every
// notice check below searches.
class AutoReplyHold : public OpenPortFixture {
protected:
    QString shown() const { return form->receive->receiveBox->toPlainText(); }
};

TEST_F(AutoReplyHold, ATransferIsNotAnsweredIntoAndTheRuleWorksAgainAfter)
{
    // The transfer needs lrzsz's sb on the PATH, so the test skips rather than fails where it is
    // missing.
    if (QStandardPaths::findExecutable(QStringLiteral("sb")).isEmpty())
        GTEST_SKIP() << "lrzsz is not installed";
    // The response is typed with backslash escapes, as in the table, and reaches the peer as the
    // bytes root, CR, LF (see the check after the transfer).
    replies().setRules({rule(MatchKind::Text, QStringLiteral("login:"), QStringLiteral("root\\r\\n"))});
    replies().setRepliesOn(true);
    QTemporaryDir peerDir;
    QByteArray content;
    // Four blocks of 1500 letters, each followed by "\r\nlogin: ", give 4 × 1509 = 6036 bytes,
    // with the rule's pattern four times inside the file data.
    for (int i = 0; i < 4; ++i)
        content += QByteArray(1500, char('a' + i)) + "\r\nlogin: ";
    {
        QFile f(peerDir.filePath("console.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    form->modem->options.startIntervalMs = 1000;
    QElapsedTimer took;
    took.start();
    {
        // The peer lives only in this block, so sb has exited and the pty is free before the
        // checks below read from it.
        LrzszPeer sb(*pty, peerDir.path(), {"sb", "-t", "10", "console.txt"});
        form->findChild<QAction*>(QStringLiteral("ModemReceiveY"))->trigger();
        EXPECT_EQ(sb.wait(15000), 0);
    }
    std::printf("transfer of %lld bytes with \"login:\" 4 times: %lld ms\n", (long long)content.size(),
                (long long)took.elapsed());
    // The received file is expected in the application data folder; its bytes must equal what sb
    // sent, so no reply was mixed into the stream.
    QFile got(QDir(appDataFolder()).filePath("console.txt"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), content);
    // Four occurrences passed through and the rule counted none, so matching itself is off during
    // the hold, not just the sending.
    EXPECT_EQ(replies().firedCount(0), 0);
    ASSERT_TRUE(waitUntil([&] { return shown().contains(QStringLiteral("自动应答暂停")); }, 2000));
    // One transfer is one hold, so the pause notice must appear once, not once per occurrence of
    // the pattern.
    EXPECT_EQ(shown().count(QStringLiteral("自动应答暂停")), 1) << shown().toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("文件传输")));
    // An empty heldBy() means the transfer has given the channel back.
    EXPECT_TRUE(form->channel->heldBy().isEmpty());

    // Nothing went to the peer meanwhile; now the rule answers again.
    EXPECT_TRUE(pty->readPeer(1, 200).isEmpty());
    pty->writePeer("\r\nlogin: ");
    EXPECT_EQ(pty->readPeer(6, 5000), QByteArray("root\r\n"));
    EXPECT_EQ(replies().firedCount(0), 1);
}

// The channel's holds: a reply waiting for its delay when a hold begins is dropped; each
// hold is said once; holders are told apart by id.
TEST_F(AutoReplyHold, HoldsDropDelayedRepliesAndAreSaidOncePerHold)
{
    Rule r = rule(MatchKind::Text, QStringLiteral("OK"), QStringLiteral("go"));
    r.delayMs = 300;
    replies().setRules({r});
    replies().setRepliesOn(true);
    pty->writePeer("OK");
    // The 300 ms delay keeps the reply pending, so the hold below starts while it waits.
    ASSERT_TRUE(waitUntil([&] { return replies().pendingReplies() == 1; }, 3000));
    form->channel->hold(QStringLiteral("a"), QStringLiteral("test A"), true);
    form->channel->hold(QStringLiteral("b"), QStringLiteral("test B"), true);
    // With two holders, heldBy() reports the label of the one that took the channel first.
    EXPECT_EQ(form->channel->heldBy(), QStringLiteral("test A"));
    // 600 ms is past the 300 ms delay, so a reply that survived the hold would arrive here.
    EXPECT_TRUE(pty->readPeer(1, 600).isEmpty());
    for (int i = 0; i < 3; ++i) {
        pty->writePeer("OK");
        FormFixture::pump(100);
    }
    // Releasing holder "a" alone leaves the channel held, now reported under "test B".
    form->channel->hold(QStringLiteral("a"), QString(), false);
    EXPECT_EQ(form->channel->heldBy(), QStringLiteral("test B"));
    pty->writePeer("OK");
    FormFixture::pump(100);
    form->channel->hold(QStringLiteral("b"), QString(), false);
    // A second release of "b", which no longer holds, must leave the channel released.
    form->channel->hold(QStringLiteral("b"), QString(), false);
    EXPECT_TRUE(form->channel->heldBy().isEmpty());
    EXPECT_TRUE(pty->readPeer(1, 500).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return shown().contains(QStringLiteral("test A")); }, 2000));
    // The two holds overlapped, so they give one notice, not one per holder.
    EXPECT_EQ(shown().count(QStringLiteral("自动应答暂停")), 1);
    // A second hold is said again; a pattern begun during a hold and ended after it does
    // not fire.
    form->channel->hold(QStringLiteral("a"), QStringLiteral("test A"), true);
    pty->writePeer("OK");
    ASSERT_TRUE(waitUntil([&] { return shown().count(QStringLiteral("自动应答暂停")) == 2; }, 2000));
    // "O" arrives during the hold and "K" after it, so a reply here would mean bytes from the hold
    // were kept for matching.
    pty->writePeer("O");
    FormFixture::pump(100);
    form->channel->hold(QStringLiteral("a"), QString(), false);
    pty->writePeer("K");
    EXPECT_TRUE(pty->readPeer(1, 600).isEmpty());
    pty->writePeer("OK");
    EXPECT_EQ(pty->readPeer(2, 3000), QByteArray("go"));
}

// The raw file send holds the channel while its blocks go out, and gives it back.
TEST_F(AutoReplyHold, ARawFileSendHoldsTheChannel)
{
    QFile f(folder.filePath("image.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, 'x'));
    f.close();
    QStringList heldBy;
    // The observer runs once per block and records who holds the channel at that moment, so every
    // entry must carry the file-send label.
    form->fileSend->blockObserver = [&](quint64) { heldBy << form->channel->heldBy(); };
    form->fileSend->pathEdit->setText(f.fileName());
    form->fileSend->sendFile();
    ASSERT_FALSE(heldBy.isEmpty());
    EXPECT_EQ(heldBy.count(QStringLiteral("发送文件")), heldBy.size()) << heldBy.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(form->channel->heldBy().isEmpty());
    // All 1000 bytes must reach the peer, with nothing added.
    EXPECT_EQ(pty->readPeer(1000, 5000).size(), 1000);
}

TEST_F(AutoReplyHold, ARegexThatTakesTooLongIsSwitchedOffWithOneMessage)
{
    // "(a+)+$" backtracks heavily on a run of a's that ends in "!". The text rule on "!" shows
    // that the other rules keep working.
    replies().setRules({rule(MatchKind::Regex, QStringLiteral("(a+)+$"), QStringLiteral("x")),
                        rule(MatchKind::Text, QStringLiteral("!"), QStringLiteral("bang"))});
    replies().setRepliesOn(true);
    LongestWait longest;
    for (int i = 0; i < 10; ++i) {
        pty->writePeer(QByteArray(60, 'a') + "!");
        FormFixture::pump(30);
    }
    longest.stop();
    std::printf("longest event-loop wait %lld ms\n", (long long)longest.ms());
    // LongestWait measures the longest stall of the event loop; staying under 500 ms shows the
    // slow expression was cut off, not run to the end.
    EXPECT_LT(longest.ms(), 500);
    EXPECT_FALSE(replies().rules()[0].on);
    EXPECT_EQ(replies().table->item(0, AutoReply::OnColumn)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(replies().rules()[1].on);
    EXPECT_TRUE(replies().messageLabel->text().contains(QStringLiteral("(a+)+$")));
    ASSERT_TRUE(waitUntil([&] { return shown().contains(QStringLiteral("已关闭")); }, 2000));
    // Ten writes would trip the expression ten times, but the message naming it must appear once.
    EXPECT_EQ(shown().count(QStringLiteral("自动应答规则1(“(a+)+$”)已关闭")), 1) << shown().toStdString();
    // Each of the ten "!" is still answered by the second rule.
    EXPECT_EQ(pty->readPeer(40, 1000), QByteArray("bang").repeated(10));
}

TEST_F(AutoReplyHold, UnreadableRuleEntriesAreNamedAndKeptAsTheyWere)
{
    // The window is destroyed first, so the hand-written file below is what the next createForm()
    // reads.
    form.reset();
    // The explicit length of 19 keeps the NUL byte, which a plain C string would end at. mid(7)
    // later strips "N1182=," to leave the raw value.
    const QByteArray nulStart("N1182=,\0x,YTT/0/0/y", 19);
    QFile file(folder.path() + QStringLiteral("/tarvic51.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Entries 1181 to 1183 are each expected to be unreadable, and only 1184 is a valid rule.
    // N1180 holds the switch and the rate.
    file.write("N1180=,Y,10\r\nN1181=,login:,YTT/0/99999999999999999999/root\r\n" + nulStart
               + "\r\nN1183=,a,YT\r\nN1184=,ok,YTT/0/5/fine\r\n;end");
    file.close();
    createForm();
    ASSERT_EQ(replies().rules().size(), 1);
    EXPECT_EQ(replies().rules()[0].pattern, QStringLiteral("ok"));
    // The three bad entries are reported in a single message, each named by key and rule number.
    EXPECT_EQ(shown().count(QStringLiteral("无法读取")), 1) << shown().toStdString();
    for (const char* key : {"N1181 (自动应答规则1", "N1182 (自动应答规则2", "N1183 (自动应答规则3"})
        EXPECT_TRUE(shown().contains(QString::fromUtf8(key))) << key;
    EXPECT_FALSE(shown().contains(QStringLiteral("N1184")));

    const QString path = folder.path() + QStringLiteral("/tarvic51.ini");
    form->settings->save();
    // Saving writes the unreadable entries back byte for byte instead of dropping or normalizing
    // them.
    EXPECT_EQ(savedSetting(path, "1181"), QByteArray("login:,YTT/0/99999999999999999999/root"));
    EXPECT_EQ(savedSetting(path, "1182"), nulStart.mid(7));
    EXPECT_EQ(savedSetting(path, "1183"), QByteArray("a,YT"));
    EXPECT_EQ(savedSetting(path, "1184"), QByteArray("ok,YTT/0/5/fine"));

    // A rule added in the table goes to a free key; the kept entries stay.
    replies().addRule();
    replies().table->item(1, AutoReply::PatternColumn)->setText(QStringLiteral("new"));
    form->settings->save();
    EXPECT_EQ(savedSetting(path, "1181"), QByteArray("login:,YTT/0/99999999999999999999/root"));
    EXPECT_EQ(savedSetting(path, "1184"), QByteArray("ok,YTT/0/5/fine"));
    // 1181 to 1183 stay taken by the kept entries and 1184 by the loaded rule, so the new row is
    // saved at 1185 with the default flags and an empty response.
    EXPECT_EQ(savedSetting(path, "1185"), QByteArray("new,YTT/0/0/"));
    form.reset();
    createForm();
    ASSERT_EQ(replies().rules().size(), 2);
    EXPECT_EQ(replies().rules()[1].pattern, QStringLiteral("new"));
}

} // namespace
