#pragma once
// Finding text in the receive window and colouring what highlight rules match, without
// widgets. A TextMatcher is one compiled pattern: plain text or a regular expression,
// with or without case, whole words only or not, or a byte sequence looked up in the
// window's HEX form ("0D 0A" or "0d0a" finds "0D 0A" even where a line break or a
// time-stamp header's line end lies between the two bytes).
// A Highlighter is a list of rules (pattern, colour) turned into colour runs of a piece
// of text; the window asks it only for the rows it paints.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <optional>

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
    TextMatcher() = default;
    TextMatcher(const QString& pattern, const FindOptions& options);

    // False for an empty pattern, an invalid regular expression or a byte sequence that
    // is not hex; error() then says why (empty for an empty pattern).
    bool valid() const { return valid_; }
    const QString& error() const { return error_; }

    // The first match starting at or after `from`, or (backward) the last one starting
    // before `from`. No wrap-around here.
    TextMatch find(QStringView text, qsizetype from, bool backward = false) const;
    // Like find, going round the end (or start) of the text once.
    TextMatch findWrapping(QStringView text, qsizetype from, bool backward = false) const;
    // Every match in text, in order, not overlapping; empty matches are skipped.
    QList<TextMatch> all(QStringView text) const;

    // "0D 0A", "0d0a", "0x0D,0x0A" -> the bytes; nothing for an odd number of digits or
    // other characters.
    static std::optional<QByteArray> parseHexBytes(const QString& text, QString* error = nullptr);

private:
    QRegularExpression re_;
    bool valid_ = false;
    QString error_;
};

struct HighlightRule {
    QString pattern;
    bool regex = false;       // false: plain text, case ignored
    QColor colour = Qt::red;
};

class Highlighter {
public:
    void setRules(const QList<HighlightRule>& rules);
    const QList<HighlightRule>& rules() const { return rules_; }
    bool empty() const { return active_.isEmpty(); }
    // Why rule i does nothing (invalid pattern), or empty.
    QString ruleError(int i) const { return i >= 0 && i < errors_.size() ? errors_[i] : QString(); }

    // Colour runs of text, sorted by start, not overlapping: where rules overlap, the
    // rule listed first wins.
    QList<ColourRun> runs(QStringView text) const;

private:
    struct Active {
        TextMatcher matcher;
        QColor colour;
    };
    QList<HighlightRule> rules_;
    QList<Active> active_;
    QStringList errors_;
};
