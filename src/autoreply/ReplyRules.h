#pragma once
// Automatic replies without widgets or timers: the rules, their form in the settings
// file, the reply bytes a rule sends, the matcher that finds the rules' patterns in the
// received byte stream across read boundaries, and the guard that limits how often a
// rule fires and tells a reply loop from ordinary traffic.
#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

#include "search/TextMatcher.h"
#include "transmit/sendencode.h"

namespace autoreply {

enum class MatchKind { Text, Hex, Regex };
enum class ReplyKind { Text, Hex };

struct Rule {
    bool on = true;
    MatchKind match = MatchKind::Text;
    QString pattern;        // text with the send box's escapes, HEX bytes, or a regular expression
    ReplyKind reply = ReplyKind::Text;
    QString response;       // text with the send box's escapes, or HEX bytes
    int checksumKind = 0;   // checksum::Kind appended to the response; 0 none
    int delayMs = 0;        // wait before the reply goes out; 0 at once

    bool operator==(const Rule& o) const
    {
        return on == o.on && match == o.match && pattern == o.pattern && reply == o.reply && response == o.response
               && checksumKind == o.checksumKind && delayMs == o.delayMs;
    }
};

inline constexpr int kMaxDelayMs = 60000;

// A rule as its settings entry holds it: the escaped pattern, a comma, then
// "<on Y/N><match T/H/R><reply T/H>/<checksum>/<delay ms>/<escaped response>".
QString encodeRule(const Rule& rule);
// The entry's two value fields back into a rule; nothing when the pattern is empty or
// the second field is not of the form above (unknown letters, a checksum kind or a delay
// that is not a number in range); `why` then says what is wrong.
std::optional<Rule> decodeRule(const QString& patternField, const QString& restField, QString* why = nullptr);

// Why a rule cannot work (bad HEX, bad regular expression, empty pattern), or empty.
// `encode` turns text into bytes in the text encoding of the window.
QString ruleError(const Rule& rule, const sendencode::Encoder& encode);
// The bytes the rule sends: its response encoded as the send box does it (HEX, or text
// with escapes), its checksum over the whole response appended. Empty when the
// response is not valid HEX.
QByteArray replyBytes(const Rule& rule, const sendencode::Encoder& encode);

// Finds the rules' patterns in the received stream. The newest kTailBytes received are
// kept, so a pattern split over several reads is found once its last byte arrives;
// every rule resumes after the end of its last match, so the same bytes never make it
// fire twice. Regular expressions run on the bytes read as Latin-1 (one character per
// byte), under the engine's step limit and a time budget: a rule that overruns either is
// switched off (takeSwitchedOff names it).
class Matcher {
public:
    static constexpr qsizetype kTailBytes = 4096;
    // Matching time the regular expressions together may take within kStretchMs.
    static constexpr qint64 kStretchMs = 50;
    static constexpr qint64 kBudgetMs = 15;

    // Compiles the rules (rules that are off or broken never match). A rule that was
    // already there with the same pattern keeps its place in the stream; a new or changed
    // one starts at the stream's end: nothing received before matches it.
    void setRules(const QList<Rule>& rules, const sendencode::Encoder& encode);
    // Forgets what was received: nothing before now matches any rule.
    void reset();
    // Adds a received chunk; the index of every rule that matched, once per match, in
    // the order the matches end in the stream.
    QList<int> feed(const QByteArray& chunk);
    // Bytes received since the start (or the last reset).
    qint64 streamEnd() const { return tailStart_ + tail_.size(); }
    // The rules switched off since the last call for taking too long, each named once.
    QList<int> takeSwitchedOff();

private:
    struct Active {
        int rule = -1;
        MatchKind kind = MatchKind::Text;
        QString pattern;     // as written, to tell a changed rule from the same one
        QByteArray bytes;    // Text and Hex
        TextMatcher regex;   // Regex
        qint64 resumeAt = 0; // stream position after the rule's last match
    };
    std::vector<Active> active_;
    WorkBudget budget_{kStretchMs, kBudgetMs};
    QList<int> switchedOff_;
    QByteArray tail_;
    qint64 tailStart_ = 0;   // stream position of tail_[0]
};

// The rate guard: at most `limit` fires of one rule within any second; past that the
// rule is held back. A rule held back while its fires answer data that came in soon
// after one of our own replies is a reply loop: its replies make the data that fires it.
class Guard {
public:
    // Data arriving within this time after a reply went out may be caused by it.
    static constexpr qint64 kEchoWindowMs = 1000;

    enum Verdict { Fire, HeldBack, Loop };

    void setLimit(int perSecond) { limit_ = perSecond < 1 ? 1 : perSecond; }
    int limit() const { return limit_; }
    // Rule `rule` matched at `nowMs`; `afterReply`: the data that matched it came in
    // within kEchoWindowMs after a reply went out. Fire (counted) or HeldBack; Loop
    // when it is held back, the data came after a reply, and at least half of the fires
    // within the second did too.
    Verdict check(int rule, qint64 nowMs, bool afterReply);
    void clear() { fires_.clear(); }

private:
    struct Fired {
        qint64 at;
        bool afterReply;
    };
    int limit_ = 10;
    std::vector<std::deque<Fired>> fires_;
};

} // namespace autoreply
