// The automatic replies component without the main window, over a channel the test
// holds: its settings entries as the settings file hands them over, a held serial line,
// a channel that closes while a reply waits for its delay.
#include <QMenu>
#include <QTableWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include "RecordingDialogs.h"
#include "WaitUntil.h"
#include "autoreply/AutoReply.h"
#include "config/inifile.h"
#include "services/Channel.h"
#include "services/Language.h"

using autoreply::MatchKind;
using autoreply::Rule;

namespace {

// The test steers ready() and busy() through the two flags, and every write is recorded in order.
class TestChannel : public Channel {
public:
    bool isReady = true;
    bool isBusy = false;
    QByteArrayList written;

    int kind() const override { return 0; }
    bool ready() const override { return isReady; }
    bool busy() const override { return isBusy; }
    Written write(const QByteArray& bytes) override
    {
        written << bytes;
        // Each write reports all its bytes as sent, so a reply never stays half-written.
        return {Written::Whole, bytes.size()};
    }
    void open() override {}
    bool reopen() override { return true; }
};

class AutoReplyAlone : public ::testing::Test {
protected:
    RecordingDialogs dialogs;
    Language language;
    TestChannel channel;
    QWidget window;
    std::unique_ptr<AutoReply> replies;

    // A new component for every test, with UTF-8 as its text-to-bytes conversion and the plain
    // window as its parent.
    void SetUp() override
    {
        replies = std::make_unique<AutoReply>(channel, language,
                                              AutoReply::Host{[](const QString& s) { return s.toUtf8(); },
                                                              [this] { return &window; }});
    }
    // Fields 1 and 2 are filled as a settings line "key=first,second" would give them.
    static ini::Entry entry(int key, const QString& first, const QString& second = QString())
    {
        ini::Entry e;
        e.key = key;
        e.field[1] = first;
        e.field[2] = second;
        return e;
    }
    // Whatever saveSettings writes, collected into an empty map.
    std::map<int, QString> saved() const
    {
        std::map<int, QString> s;
        replies->saveSettings(s);
        return s;
    }
    // Match and reply kinds stay at Rule's defaults.
    static Rule textRule(const QString& pattern, const QString& response, int delayMs = 0)
    {
        Rule r;
        r.pattern = pattern;
        r.response = response;
        r.delayMs = delayMs;
        return r;
    }
};

TEST_F(AutoReplyAlone, SettingsEntriesInAndOut)
{
    // Fresh: off at the default rate, no rule entries.
    std::map<int, QString> s = saved();
    // "N,10": replies off, rate 10.
    EXPECT_EQ(s.at(ini::AutoReplyOnKey), QStringLiteral("N,10"));
    EXPECT_EQ(s.count(ini::AutoReplyRuleFirstKey), 0u);

    // Rules come in key order whatever order the file has them in; a key read again
    // replaces its rule; entries that make no sense and foreign keys are passed over.
    EXPECT_TRUE(replies->applySetting(entry(1190, QStringLiteral("third"), QStringLiteral("YTT/0/0/3"))));
    EXPECT_TRUE(replies->applySetting(entry(1181, QStringLiteral("first"), QStringLiteral("YTT/0/0/1"))));
    EXPECT_TRUE(replies->applySetting(entry(1185, QStringLiteral("second"), QStringLiteral("NRH/2/50/02"))));
    EXPECT_TRUE(replies->applySetting(entry(1181, QStringLiteral("FIRST"), QStringLiteral("YHT/0/0/1"))));
    // The bare "Y" is answered true yet adds no rule, while keys 1197 and 1170 are answered false;
    // only three rules remain.
    EXPECT_TRUE(replies->applySetting(entry(1186, QStringLiteral("broken"), QStringLiteral("Y"))));
    EXPECT_FALSE(replies->applySetting(entry(1197, QStringLiteral("x"), QStringLiteral("YTT/0/0/x"))));
    EXPECT_FALSE(replies->applySetting(entry(1170, QStringLiteral("1"))));
    QStringList patterns;
    for (const Rule& r : replies->rules())
        patterns << r.pattern;
    EXPECT_EQ(patterns, (QStringList{QStringLiteral("FIRST"), QStringLiteral("second"), QStringLiteral("third")}));
    // The second 1181 entry, "YHT", replaced the first one's plain-text match with a hex match.
    EXPECT_EQ(replies->rules()[0].match, MatchKind::Hex);
    EXPECT_EQ(replies->table->rowCount(), 3);
    EXPECT_EQ(replies->table->item(2, AutoReply::PatternColumn)->text(), QStringLiteral("third"));

    // On and the rate; a rate out of range is brought within 1..1000.
    EXPECT_TRUE(replies->applySetting(entry(ini::AutoReplyOnKey, QStringLiteral("Y"), QStringLiteral("25"))));
    EXPECT_TRUE(replies->repliesOn());
    EXPECT_EQ(replies->rate(), 25);
    replies->applySetting(entry(ini::AutoReplyOnKey, QStringLiteral("N"), QStringLiteral("0")));
    EXPECT_FALSE(replies->repliesOn());
    // Rate 0 is raised to the lower bound, 1.
    EXPECT_EQ(replies->rate(), 1);
    replies->applySetting(entry(ini::AutoReplyOnKey, QStringLiteral("Y"), QStringLiteral("x")));
    // An unreadable rate gives kDefaultRate, which is saved below as 10.
    EXPECT_EQ(replies->rate(), AutoReply::kDefaultRate);

    // Saved again in table order, from the first key on.
    s = saved();
    EXPECT_EQ(s.at(1181), QStringLiteral("FIRST,YHT/0/0/1"));
    EXPECT_EQ(s.at(1182), QStringLiteral("second,NRH/2/50/02"));
    EXPECT_EQ(s.at(1183), QStringLiteral("third,YTT/0/0/3"));
    EXPECT_EQ(s.count(1184), 0u);
    EXPECT_EQ(s.at(ini::AutoReplyOnKey), QStringLiteral("Y,10"));
}

TEST_F(AutoReplyAlone, AReplyWaitsForAHeldLineAndIsDroppedWhenTheChannelCloses)
{
    // "go" replies at once; "later" replies after 200 ms.
    replies->setRules({textRule(QStringLiteral("go"), QStringLiteral("busy")),
                       textRule(QStringLiteral("later"), QStringLiteral("late"), 200)});
    replies->setRepliesOn(true);

    channel.isBusy = true;
    // While the channel is busy the reply stays pending; the 100 ms wait on a condition that never
    // becomes true only lets time pass.
    replies->received("go");
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(channel.written.isEmpty());
    EXPECT_EQ(replies->pendingReplies(), 1);
    channel.isBusy = false;
    // Once the line is free the pending reply goes out by itself, exactly once.
    ASSERT_TRUE(waitUntil([&] { return !channel.written.isEmpty(); }));
    EXPECT_EQ(channel.written, QByteArrayList{"busy"});

    replies->received("later");
    EXPECT_EQ(replies->pendingReplies(), 1);
    // The channel goes down during the 200 ms delay: the pending reply is dropped without being
    // written.
    channel.isReady = false;
    EXPECT_TRUE(waitUntil([&] { return replies->pendingReplies() == 0; }));
    EXPECT_EQ(channel.written.size(), 1);
    // Closed: nothing matches at all.
    replies->received("go");
    // Rule 0 fired only for the first "go"; the one received while closed did not count, and no
    // message box appeared.
    EXPECT_EQ(replies->firedCount(0), 1);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(AutoReplyAlone, MenuItemAtTheEndOfTheMenuShowsTheWindow)
{
    QMenu tools;
    tools.addAction(QStringLiteral("before"));
    // Appended after the existing "before" item; its caption follows the language when it is
    // switched, and triggering it shows the replies window.
    QAction* item = replies->makeMenuItem(&tools);
    EXPECT_EQ(tools.actions().last(), item);
    EXPECT_EQ(item->objectName(), QStringLiteral("AutoReplyItem"));
    EXPECT_EQ(item->text(), QStringLiteral("自动应答..."));
    language.setEnglish(true);
    EXPECT_EQ(item->text(), QStringLiteral("Automatic replies..."));
    item->trigger();
    EXPECT_TRUE(replies->isVisible());
}

} // namespace
