// The matcher alone: plain text, case, whole words, regular expressions, byte sequences
// in the HEX form, and the highlighter's colour runs.
#include <gtest/gtest.h>

#include "search/TextMatcher.h"

namespace {

// One find call and its expected outcome: the pattern is searched in text from position from,
// forward or, with backward set, toward the start; start and length give the match expected.
struct FindCase {
    const char* name;
    const char* text;
    const char* pattern;
    FindOptions options;
    qsizetype from;
    bool backward;
    qsizetype start;     // -1: no match
    qsizetype length;
};

// Each helper sets only the flags its name gives, on top of default FindOptions.
FindOptions plain() { return {}; }
FindOptions withCase() { FindOptions o; o.matchCase = true; return o; }
FindOptions word() { FindOptions o; o.wholeWord = true; return o; }
FindOptions regex() { FindOptions o; o.regex = true; return o; }
FindOptions regexWord() { FindOptions o; o.regex = true; o.wholeWord = true; return o; }
FindOptions hex() { FindOptions o; o.hexBytes = true; return o; }

} // namespace

TEST(TextMatcher, FindsWhatTheOptionsSay)
{
    // Backward search only finds matches beginning before from: in "err err err" from 8 the match
    // at 8 is skipped, giving 4. HEX matches are measured in the displayed text, so "0D0A" across
    // "0D \r\n0A" spans 7 characters, and a digit pair counts only on byte boundaries.
    const FindCase cases[] = {
        {"plain ignores case", "ok Error here", "error", plain(), 0, false, 3, 5},
        {"plain from a position", "err err err", "err", plain(), 1, false, 4, 3},
        {"plain takes regex characters literally", "a.b axb", "a.b", plain(), 1, false, -1, 0},
        {"plain backward finds the last one before", "err err err", "err", plain(), 8, true, 4, 3},
        {"backward from the start finds nothing", "err", "err", plain(), 0, true, -1, 0},
        {"case on", "Error error", "error", withCase(), 0, false, 6, 5},
        {"case on, nothing", "ERROR", "error", withCase(), 0, false, -1, 0},
        {"whole word skips a part of a word", "errors error", "error", word(), 0, false, 7, 5},
        {"whole word after punctuation", "x:error;", "error", word(), 0, false, 2, 5},
        {"whole word not inside an identifier", "my_error", "error", word(), 0, false, -1, 0},
        {"whole word with Chinese around", "温度error", "error", word(), 0, false, -1, 0},
        {"regex", "T=000123 ADC=0042", "ADC=\\d+", regex(), 0, false, 9, 8},
        {"regex alternatives", "warn fail", "fail|warn", regex(), 0, false, 0, 4},
        {"regex whole word", "ab1 b12 b1", "b\\d", regexWord(), 0, false, 8, 2},
        {"regex backward", "a1 a22 a333", "a\\d+", regex(), 11, true, 7, 4},
        {"empty regex matches never count", "abc", "x*", regex(), 0, false, -1, 0},
        {"hex spaced", "41 0D 0A 42 ", "0D 0A", hex(), 0, false, 3, 5},
        {"hex packed and lower case", "41 0D 0A 42 ", "0d0a", hex(), 0, false, 3, 5},
        {"hex with 0x", "41 0D 0A 42 ", "0x0D,0x0A", hex(), 0, false, 3, 5},
        {"hex across a row break", "41 0D \r\n0A 42 ", "0D0A", hex(), 0, false, 3, 7},
        {"hex not straddling two bytes", "A0 D0 0D ", "0D", hex(), 0, false, 6, 2},
        {"hex not inside a longer digit run", "[10:0D1] 0D ", "0D", hex(), 0, false, 9, 2},
        {"hex backward", "0D 0A 0D 0A ", "0D 0A", hex(), 12, true, 6, 5},
    };
    for (const FindCase& c : cases) {
        const TextMatcher m(QString::fromUtf8(c.pattern), c.options);
        // ASSERT stops the whole test at the first invalid pattern, naming the case and the
        // matcher's error.
        ASSERT_TRUE(m.valid()) << c.name << ": " << m.error().toStdString();
        const QString text = QString::fromUtf8(c.text);
        const TextMatch hit = m.find(text, c.from, c.backward);
        EXPECT_EQ(hit.start, c.start) << c.name;
        // A miss's length is not compared.
        if (c.start >= 0)
            EXPECT_EQ(hit.length, c.length) << c.name;
    }
}

// findWrapping goes past the end once: forward from 7 there is no "ok" left, so it wraps to 0;
// backward from 0 wraps to the last one at 6.
TEST(TextMatcher, GoesRoundTheEndOnce)
{
    const TextMatcher m(QStringLiteral("ok"), plain());
    const QString text = QStringLiteral("ok .. ok ..");
    EXPECT_EQ(m.findWrapping(text, 7).start, 0);
    EXPECT_EQ(m.findWrapping(text, 0, true).start, 6);
    EXPECT_FALSE(m.findWrapping(QStringLiteral("none"), 2).found());
}

TEST(TextMatcher, BackwardFindsAMatchFarBeforeTheStart)
{
    // Farther back than the first stretch looked at.
    const QString text = QStringLiteral("mark") + QString(20000, QLatin1Char('.'));
    const TextMatcher m(QStringLiteral("mark"), plain());
    // The 20000 filler characters put the only match far before the search start, which is
    // text.size().
    EXPECT_EQ(m.find(text, text.size(), true).start, 0);
}

// An invalid matcher reports why and matches nothing, even in text holding the bad patterns
// literally; regex errors carry a position marker "(at ", HEX errors say what is wrong with the
// digits.
TEST(TextMatcher, BadPatternsSayWhyAndFindNothing)
{
    struct Bad {
        const char* pattern;
        FindOptions options;
        const char* saying;   // part of the message
    } cases[] = {
        {"(unclosed", regex(), "(at "},
        {"[a-", regex(), "(at "},
        {"a{2,1}", regexWord(), "(at "},
        {"0D 0", hex(), "whole number of bytes"},
        {"0D zz", hex(), "not a hex digit"},
    };
    for (const Bad& c : cases) {
        const TextMatcher m(QString::fromUtf8(c.pattern), c.options);
        EXPECT_FALSE(m.valid()) << c.pattern;
        EXPECT_TRUE(m.error().contains(QLatin1String(c.saying))) << c.pattern << ": " << m.error().toStdString();
        EXPECT_FALSE(m.find(QStringLiteral("(unclosed [a- 0D 0"), 0).found()) << c.pattern;
    }
    // An empty pattern is no error, just nothing to look for.
    const TextMatcher empty(QString(), plain());
    EXPECT_FALSE(empty.valid());
    EXPECT_TRUE(empty.error().isEmpty());
}

// parseHexBytes accepts spaced pairs, packed digits in either case and 0x prefixes with commas; an
// odd count of digits or only blanks is rejected.
TEST(TextMatcher, ParsesByteSequences)
{
    EXPECT_EQ(TextMatcher::parseHexBytes(QStringLiteral("0D 0A")), QByteArray("\r\n"));
    EXPECT_EQ(TextMatcher::parseHexBytes(QStringLiteral("0d0aFF")), QByteArray("\r\n\xff"));
    EXPECT_EQ(TextMatcher::parseHexBytes(QStringLiteral("0x41, 0x42")), QByteArray("AB"));
    EXPECT_FALSE(TextMatcher::parseHexBytes(QStringLiteral("abc")));
    EXPECT_FALSE(TextMatcher::parseHexBytes(QStringLiteral("  ")));
}

TEST(Highlighter, ColoursWhatTheRulesMatchFirstRuleWinning)
{
    Highlighter h;
    h.setRules({{QStringLiteral("error"), false, Qt::red},
                {QStringLiteral("ok|err\\w*"), true, Qt::green},
                {QStringLiteral("[broken"), true, Qt::blue}});
    EXPECT_TRUE(h.ruleError(0).isEmpty());
    EXPECT_FALSE(h.ruleError(2).isEmpty());   // named, colours nothing, no crash
    // In "ok ERROR errno" the first rule, case-insensitive, claims "ERROR" so the second rule's
    // "err\w*" cannot colour it, while "ok" and "errno" fall to the second rule; runs come out
    // ordered by start.
    const QList<ColourRun> runs = h.runs(u"ok ERROR errno");
    const QList<ColourRun> expected = {{0, 2, Qt::green}, {3, 5, Qt::red}, {9, 5, Qt::green}};
    EXPECT_EQ(runs, expected);
    // Where a later rule reaches past an earlier one, it keeps the rest.
    Highlighter overlap;
    overlap.setRules({{QStringLiteral("err"), false, Qt::red}, {QStringLiteral("error"), false, Qt::blue}});
    // Rule 0 takes "err" at 0..3, so rule 1's "error" keeps only the uncovered 3..5.
    const QList<ColourRun> split = {{0, 3, Qt::red}, {3, 2, Qt::blue}};
    EXPECT_EQ(overlap.runs(u"error"), split);
    // A highlighter with no rules colours nothing.
    Highlighter none;
    EXPECT_TRUE(none.runs(u"error").isEmpty());
}
