// The automatic replies' engine alone: matching over the received stream however it is
// cut into reads, the rate guard and its loop verdict, the rules' settings form through
// a whole settings file, and the reply bytes.
#include <gtest/gtest.h>

#include "autoreply/ReplyRules.h"
#include "config/inifile.h"
#include "transmit/checksum.h"

using namespace autoreply;

namespace {

QByteArray latin1(const QString& s)
{
    return s.toLatin1();
}

Rule rule(MatchKind kind, const QString& pattern, const QString& response = QStringLiteral("x"))
{
    Rule r;
    r.match = kind;
    r.pattern = pattern;
    r.response = response;
    return r;
}

int fires(Matcher& m, const QList<QByteArray>& chunks)
{
    int n = 0;
    for (const QByteArray& c : chunks)
        n += int(m.feed(c).size());
    return n;
}

struct StreamCase {
    const char* name;
    MatchKind kind;
    const char* pattern;
    QByteArray stream;
    int expected;
};

const StreamCase kStreamCases[] = {
    {"text with an escape", MatchKind::Text, "OK\\r", QByteArray("OK\r"), 1},
    {"text twice", MatchKind::Text, "OK\\r", QByteArray("xxOK\ryyOK\rzz"), 2},
    {"text needs its CR", MatchKind::Text, "OK\\r", QByteArray("OK\nOK"), 0},
    {"text is case sensitive", MatchKind::Text, "login:", QByteArray("LOGIN: login:"), 1},
    {"text does not overlap itself", MatchKind::Text, "AA", QByteArray("AAA"), 1},
    {"text with a NUL byte", MatchKind::Text, "a\\0b", QByteArray("-a\0b-", 5), 1},
    {"hex bytes", MatchKind::Hex, "0D 0A", QByteArray("a\r\nb\r\n"), 2},
    {"hex, 0x form", MatchKind::Hex, "0xAA,0x55", QByteArray("\x01\xAA\x55\xAA\x55\x02"), 2},
    {"hex high bytes", MatchKind::Hex, "FF FE", QByteArray("\xFF\xFF\xFE"), 1},
    {"regex", MatchKind::Regex, "T=\\d+;", QByteArray("T=12;T=;T=7;"), 2},
    {"regex on Latin-1 bytes", MatchKind::Regex, "\\xB0C", QByteArray("21\xB0""C"), 1},
    {"regex anchored by a line end", MatchKind::Regex, "ERR \\w+\\r\\n", QByteArray("ERR 42\r\nERR x\r\n"), 2},
};

} // namespace

// Every case fires the same number of times whether the stream comes in one read, in
// two reads cut at any point, or one byte a read.
TEST(AutoReplyMatcher, FiresOncePerMatchHoweverTheStreamIsCut)
{
    const sendencode::Encoder encode = latin1;
    for (const StreamCase& c : kStreamCases) {
        SCOPED_TRACE(c.name);
        for (qsizetype cut = 0; cut <= c.stream.size(); ++cut) {
            Matcher m;
            m.setRules({rule(c.kind, QString::fromUtf8(c.pattern))}, encode);
            EXPECT_EQ(fires(m, {c.stream.left(cut), c.stream.mid(cut)}), c.expected) << "cut at " << cut;
        }
        Matcher m;
        m.setRules({rule(c.kind, QString::fromUtf8(c.pattern))}, encode);
        QList<QByteArray> bytes;
        for (char b : c.stream)
            bytes << QByteArray(1, b);
        EXPECT_EQ(fires(m, bytes), c.expected) << "byte by byte";
    }
}

TEST(AutoReplyMatcher, MatchedBytesNeverFireAgainAndEachRuleCountsForItself)
{
    Matcher m;
    m.setRules({rule(MatchKind::Text, QStringLiteral("OK")), rule(MatchKind::Regex, QStringLiteral("K\\r?")),
                rule(MatchKind::Text, QStringLiteral("never"))},
               latin1);
    EXPECT_EQ(m.feed("O"), QList<int>());
    EXPECT_EQ(m.feed("K"), (QList<int>{0, 1}));
    // The regex grows no longer match out of bytes it has had; "OK" does not come back.
    EXPECT_EQ(m.feed("\r"), QList<int>());
    EXPECT_EQ(m.feed("--"), QList<int>());
    // Matches come in the order they end in the stream.
    EXPECT_EQ(m.feed("K..OK"), (QList<int>{1, 0, 1}));
}

TEST(AutoReplyMatcher, RulesThatAreOffBrokenOrNewSeeNothingOld)
{
    Matcher m;
    Rule off = rule(MatchKind::Text, QStringLiteral("OK"));
    off.on = false;
    m.setRules({off, rule(MatchKind::Hex, QStringLiteral("0G")), rule(MatchKind::Regex, QStringLiteral("(")),
                rule(MatchKind::Text, QString())},
               latin1);
    EXPECT_TRUE(m.feed("OK 0G ( OK").isEmpty());
    // Switched on half way through a pattern: only the bytes after count.
    m.feed("O");
    off.on = true;
    m.setRules({off}, latin1);
    EXPECT_TRUE(m.feed("K").isEmpty());
    EXPECT_EQ(m.feed("OK").size(), 1);
    // The same rule set again keeps its place; a reset forgets the half-received pattern.
    m.feed("O");
    m.setRules({off}, latin1);
    EXPECT_EQ(m.feed("K").size(), 1);
    m.feed("O");
    m.reset();
    EXPECT_TRUE(m.feed("K").isEmpty());
}

TEST(AutoReplyMatcher, KeepsABoundedTailOfTheStream)
{
    Matcher m;
    m.setRules({rule(MatchKind::Text, QStringLiteral("<end>")), rule(MatchKind::Regex, QStringLiteral("A.*B"))},
               latin1);
    // A pattern split by more than the tail keeps is not found...
    m.feed("<en");
    m.feed("A");
    m.feed(QByteArray(Matcher::kTailBytes + 10, '.'));
    EXPECT_TRUE(m.feed("d>B").isEmpty());
    // ...one within it is, also at the end of a single read longer than the tail.
    EXPECT_EQ(m.feed("A" + QByteArray(100, '.') + "B").size(), 1);
    EXPECT_EQ(m.feed(QByteArray(3 * Matcher::kTailBytes, '.') + "<end>").size(), 1);
    EXPECT_EQ(m.streamEnd(), 3 + 1 + Matcher::kTailBytes + 10 + 3 + 102 + 3 * Matcher::kTailBytes + 5);
}

// A text pattern longer than the tail is still found when it arrives in many reads, and
// a regular expression that runs away is switched off and named once.
TEST(AutoReplyMatcher, LongPatternsAreFoundAndRunawayExpressionsSwitchedOff)
{
    Matcher m;
    const QByteArray longText = QByteArray("<") + QByteArray(Matcher::kTailBytes + 500, 'x') + ">";
    m.setRules({rule(MatchKind::Text, QString::fromLatin1(longText)), rule(MatchKind::Regex, QStringLiteral("(a+)+$")),
                rule(MatchKind::Regex, QStringLiteral("a!"))},
               latin1);
    QList<int> hits;
    for (qsizetype at = 0; at < longText.size(); at += 100)
        hits += m.feed(longText.mid(at, 100));
    EXPECT_EQ(hits, QList<int>{0});
    EXPECT_TRUE(m.takeSwitchedOff().isEmpty());
    EXPECT_EQ(m.feed(QByteArray(60, 'a') + "!"), QList<int>{2});
    EXPECT_EQ(m.takeSwitchedOff(), QList<int>{1});
    EXPECT_EQ(m.feed(QByteArray(60, 'a') + "!"), QList<int>{2});
    EXPECT_TRUE(m.takeSwitchedOff().isEmpty());
}

TEST(AutoReplyGuard, HoldsBackPastTheRateAndTellsALoopFromAFlood)
{
    Guard g;
    g.setLimit(3);
    // A flood that no reply of ours has caused: three fire, the rest are held back.
    EXPECT_EQ(g.check(0, 0, false), Guard::Fire);
    EXPECT_EQ(g.check(0, 1, false), Guard::Fire);
    EXPECT_EQ(g.check(0, 2, false), Guard::Fire);
    EXPECT_EQ(g.check(0, 3, false), Guard::HeldBack);
    // Later data that came after our replies is still the same flood.
    EXPECT_EQ(g.check(0, 50, true), Guard::HeldBack);
    // Another rule has a limit of its own.
    EXPECT_EQ(g.check(1, 50, false), Guard::Fire);
    // A second later the rule fires again.
    EXPECT_EQ(g.check(0, 1000, false), Guard::Fire);

    // Each fire answering data that came after a reply: a loop once past the rate.
    Guard loop;
    loop.setLimit(3);
    EXPECT_EQ(loop.check(0, 0, false), Guard::Fire);   // the first trigger came by itself
    EXPECT_EQ(loop.check(0, 5, true), Guard::Fire);
    EXPECT_EQ(loop.check(0, 10, true), Guard::Fire);
    EXPECT_EQ(loop.check(0, 15, true), Guard::Loop);
    // A polling device within the rate is no loop, however long it polls.
    Guard poll;
    poll.setLimit(3);
    for (qint64 t = 0; t < 10000; t += 400)
        EXPECT_EQ(poll.check(0, t, true), Guard::Fire) << t;
}

// The rules through the settings file as it is written and read: every odd character
// comes back, and entries written by hand that make no sense are passed over.
TEST(AutoReplyRules, SurviveTheSettingsFileWithOddCharacters)
{
    QList<Rule> rules;
    Rule a = rule(MatchKind::Text, QStringLiteral("login:"), QStringLiteral("root\\r\\n"));
    a.delayMs = 100;
    rules << a;
    Rule b = rule(MatchKind::Regex, QStringLiteral("a,b\r\nc/d\\e=f;g \"中文\" ,,//"), QStringLiteral("x/y,z\r\n/"));
    b.on = false;
    b.reply = ReplyKind::Hex;
    b.checksumKind = checksum::Add16;
    b.delayMs = autoreply::kMaxDelayMs;
    rules << b;
    Rule c = rule(MatchKind::Hex, QStringLiteral("0D 0A"), QString());
    c.checksumKind = checksum::CRC32;
    rules << c;

    ini::Content content;
    for (int i = 0; i < rules.size(); ++i)
        content.settings[ini::AutoReplyRuleFirstKey + i] = encodeRule(rules[i]);
    const ini::Text text(ini::write(content));
    QList<Rule> back;
    for (const ini::Entry& e : text.entries()) {
        if (e.key >= ini::AutoReplyRuleFirstKey && e.key < ini::AutoReplyRuleFirstKey + ini::AutoReplyRuleCount) {
            const std::optional<Rule> r = decodeRule(e.field[1], e.field[2]);
            ASSERT_TRUE(r) << e.key;
            back << *r;
        }
    }
    EXPECT_EQ(back, rules);
    // The example entry as the README gives it.
    EXPECT_EQ(encodeRule(a), QStringLiteral("login:,YTT/0/100/root\\r\\n"));

    // What cannot be read is refused with the reason, never turned into another rule
    // (a delay of 20 digits used to become 0, an unknown checksum none).
    struct Bad {
        const char* pattern;
        const char* rest;
        const char* why;
    } bad[] = {{"", "YTT/0/0/x", "no pattern"},
               {"p", "", "not of the form"},
               {"p", "YTT/0/0", "not of the form"},
               {"p", "YT/0/0/x", "not of the form"},
               {"p", "YXT/0/0/x", "unknown flags"},
               {"p", "yTT/0/0/x", "unknown flags"},
               {"p", "YTT/99/0/x", "unknown checksum"},
               {"p", "YTT//0/x", "unknown checksum"},
               {"p", "YTT/0/-5/x", "delay"},
               {"p", "YTT/0/60001/x", "delay"},
               {"p", "YTT/0/99999999999999999999/x", "delay"},
               {"p", "YTT/0/1e3/x", "delay"}};
    for (const Bad& x : bad) {
        QString why;
        EXPECT_FALSE(decodeRule(QString::fromUtf8(x.pattern), QString::fromUtf8(x.rest), &why)) << x.rest;
        EXPECT_TRUE(why.contains(QLatin1String(x.why))) << x.rest << ": " << why.toStdString();
    }
    const std::optional<Rule> edge = decodeRule(QStringLiteral("p"), QStringLiteral("NRH/7/60000/x/y"));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->checksumKind, 7);
    EXPECT_EQ(edge->delayMs, 60000);
    EXPECT_EQ(edge->response, QStringLiteral("x/y"));
}

TEST(AutoReplyRules, ReplyBytesAreEncodedAndCheckedAsTheSendBoxDoes)
{
    Rule r = rule(MatchKind::Text, QStringLiteral("p"), QStringLiteral("root\\r\\n\\x41"));
    EXPECT_EQ(replyBytes(r, latin1), QByteArray("root\r\nA"));
    r.reply = ReplyKind::Hex;
    r.response = QStringLiteral("01 03 00 00 00 01");
    r.checksumKind = checksum::ModbusCRC16;
    const QByteArray frame("\x01\x03\x00\x00\x00\x01", 6);
    EXPECT_EQ(replyBytes(r, latin1), frame + checksum::compute(frame, checksum::ModbusCRC16));
    EXPECT_EQ(replyBytes(r, latin1).right(2), QByteArray("\x84\x0A"));
    r.response = QStringLiteral("01 0G");
    EXPECT_TRUE(replyBytes(r, latin1).isEmpty());
    EXPECT_FALSE(ruleError(r, latin1).isEmpty());
    r.response = QStringLiteral("01");
    EXPECT_TRUE(ruleError(r, latin1).isEmpty());
}
