#pragma once
// Wrapping of the receive window's text into visual rows, without a widget.
// Rows are kept as start offsets into the text. A row ends at a line feed or where
// the next character would pass the width (after the last blank, else before that
// character). Appending text only ever re-wraps the last row, so the cost of an
// append is proportional to the appended text, also for one endless line.
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <vector>

// Advance widths of single characters of one font, measured once each.
class AdvanceCache {
public:
    AdvanceCache();
    void setFont(const QFont& font);
    const QFont& font() const { return font_; }

    // Width of the character at s[i] (n: text length). A surrogate pair counts on its
    // first half; line feed and carriage return take no room; other control characters
    // take the room of a blank.
    float advance(const QChar* s, qsizetype i, qsizetype n)
    {
        const char16_t c = s[i].unicode();
        const float a = table_[c];
        if (a >= 0)
            return a;
        return measure(s, i, n);
    }
    float spaceWidth() const { return space_; }
    // Widths of the characters below 0x80 in 1/64 pixel (integer sums are faster and
    // exact), all measured.
    const qint32* asciiFixed() const { return asciiFixed_; }

private:
    float measure(const QChar* s, qsizetype i, qsizetype n);
    QFont font_;
    QFontMetricsF metrics_;
    std::vector<float> table_;  // -1: not measured yet; surrogates stay -1
    QHash<char32_t, float> pairs_;
    float space_ = 0;
    qint32 asciiFixed_[0x80] = {};
};

// Width in 1/64 pixel.
inline qint32 toFixed(float w) { return qint32(w * 64.0f + 0.5f); }

class TextRows {
public:
    // Start offset of every row; there is always at least one row (starting at 0).
    const std::vector<qsizetype>& starts() const { return starts_; }
    int count() const { return int(starts_.size()); }
    qsizetype start(int row) const { return starts_[size_t(row)]; }
    // End of a row's text (exclusive), line feed and carriage return left out.
    qsizetype end(int row, const QString& text) const;
    // The row that holds position pos (a position at a wrap belongs to the later row).
    int rowOf(qsizetype pos) const;

    void reset() { starts_.assign(1, 0); }
    // Drops every row after `row` and wraps the text from the start of `row` on.
    void wrapFrom(int row, const QString& text, qreal width, AdvanceCache& adv);
    // The text lost its first `n` characters. The rows stay where they were: the row that
    // was cut keeps its rest as a shorter first row, the others only move forward (a trim
    // does not make the shown rows jump).
    void dropFront(qsizetype n);

private:
    std::vector<qsizetype> starts_{0};
};
