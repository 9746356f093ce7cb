#pragma once
// Finding text in the receive window and colouring what highlight rules match, without
// widgets. A TextMatcher is one compiled pattern: plain text or a regular expression,
// with or without case, whole words only or not, or a byte sequence looked up in the
// window's HEX form ("0D 0A" or "0d0a" finds "0D 0A" even where a line break or a
// time-stamp header's line end lies between the two bytes).
// A Highlighter is a list of rules (pattern, colour) turned into colour runs of a piece
// of text; the window asks it only for the rows it paints.
//
// Patterns are typed by users and run on what devices send: every match runs under a
// fixed limit of the engine's backtracking steps (kMatchLimit), and the callers keep
// the time their rules take within a budget (WorkBudget), so a pattern such as
// "(a+)+$" costs a fraction of a millisecond before it is found out and switched off.
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

#include "display/ColourRun.h"

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
    bool regex = false;
    bool hexBytes = false;    // the pattern is a byte sequence, the text the HEX form
};

struct TextMatch {
    qsizetype start = -1;
    qsizetype length = 0;
    bool found() const { return start >= 0; }
};

class TextMatcher {
public:
    // Backtracking steps one match may take before the engine gives up: a few tenths of
    // a millisecond here, far more than any ordinary pattern needs on a row.
    static constexpr int kMatchLimit = 100000;

    TextMatcher() = default;
    TextMatcher(const QString& pattern, const FindOptions& options);

    // False for an empty pattern, an invalid regular expression or a byte sequence that
    // is not hex; error() then says why (empty for an empty pattern).
    bool valid() const { return valid_; }
    const QString& error() const { return error_; }

    // The first match starting at or after `from`, or (backward) the last one starting
    // before `from`. No wrap-around here. `overrun` (when given) is set when the pattern
    // needed more than kMatchLimit steps: the search stopped there.
    TextMatch find(QStringView text, qsizetype from, bool backward = false, bool* overrun = nullptr) const;
    // Like find, going round the end (or start) of the text once.
    TextMatch findWrapping(QStringView text, qsizetype from, bool backward = false, bool* overrun = nullptr) const;
    // Every match in text, in order, not overlapping; empty matches are skipped. An
    // overrun ends the list where it happened.
    QList<TextMatch> all(QStringView text, bool* overrun = nullptr) const;

    // "0D 0A", "0d0a", "0x0D,0x0A" -> the bytes; nothing for an odd number of digits or
    // other characters.
    static std::optional<QByteArray> parseHexBytes(const QString& text, QString* error = nullptr);

private:
    QRegularExpression re_;
    bool valid_ = false;
    QString error_;
};

// Time spent matching user patterns, counted per rule over short stretches of wall-clock
// time: when the rules together take more than the budget within one stretch (most of it:
// the window would wait that long), the rule that took most is named to be switched off.
// Keeps the window's waits short whatever the rules are, also for patterns that stay under
// the engine's step limit yet are slow; rules that merely run often (a window scrolled
// through a long history) stay well under it. Time is the thread's own processor time,
// so a busy machine taking the processor away does not count against a rule.
class WorkBudget {
public:
    WorkBudget(qint64 stretchMs, qint64 budgetMs) : stretchNs_(stretchMs * 1000000), budgetNs_(budgetMs * 1000000) {}
    // The calling thread's processor time in ns, to measure a rule's work with.
    static qint64 threadNs();
    // Rule `rule` took `ns`; the rule to switch off, or -1.
    int spend(int rule, qint64 ns);
    void reset() { spent_.clear(); total_ = 0; }
    qint64 budgetMs() const { return budgetNs_ / 1000000; }

private:
    qint64 stretchNs_;
    qint64 budgetNs_;
    QElapsedTimer stretch_;
    std::vector<qint64> spent_;
    qint64 total_ = 0;
};

struct HighlightRule {
    QString pattern;
    bool regex = false;       // false: plain text, case ignored
    QColor colour = Qt::red;
};

class Highlighter {
public:
    // Matching time all rules together may take within kStretchMs.
    static constexpr qint64 kStretchMs = 50;
    static constexpr qint64 kBudgetMs = 25;

    void setRules(const QList<HighlightRule>& rules);
    const QList<HighlightRule>& rules() const { return rules_; }
    bool empty() const { return active_.empty(); }
    // Why rule i does nothing (invalid pattern), or empty.
    QString ruleError(int i) const { return i >= 0 && i < errors_.size() ? errors_[i] : QString(); }
    // Rule i was switched off for taking too long (until the rules are set again).
    bool switchedOff(int i) const { return i >= 0 && i < off_.size() && off_[i]; }

    // Colour runs of text, sorted by start, not overlapping: where rules overlap, the
    // rule listed first wins. A rule that overruns the step limit or the time budget is
    // switched off here and `onSwitchedOff` (when set) is called with its index, once.
    QList<ColourRun> runs(QStringView text) const;
    std::function<void(int rule)> onSwitchedOff;

private:
    struct Active {
        int rule = -1;
        TextMatcher matcher;
        QColor colour;
    };
    void switchOff(int rule) const;

    QList<HighlightRule> rules_;
    mutable std::vector<Active> active_;
    QStringList errors_;
    mutable QList<bool> off_;
    mutable WorkBudget budget_{kStretchMs, kBudgetMs};
};
