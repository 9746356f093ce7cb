/*
 * Measures character widths through a per-font cache and wraps text into rows kept as start
 * offsets. AdvanceCache measures each UTF-16 unit lazily into a 65536-entry table, and measures
 * surrogate pairs into a hash keyed by code point. wrapFrom adds up widths in 1/64-pixel integers,
 * taking ASCII from asciiFixed and the rest from advance. setFont resets every measured width, so
 * rows wrapped with another font must be wrapped again.
 */
#include "display/TextRows.h"

#include <algorithm>

AdvanceCache::AdvanceCache() : metrics_(QFont()) { setFont(QFont()); }

void AdvanceCache::setFont(const QFont& font)
{
    font_ = font;
    // Row widths are sums of single-character widths; kerning would make drawn rows
    // differ from those sums.
    font_.setKerning(false);
    metrics_ = QFontMetricsF(font_);
    table_.assign(0x10000, -1.0f);
    pairs_.clear();
    space_ = float(metrics_.horizontalAdvance(QLatin1Char(' ')));
    // These entries are set before the ASCII loop, so asciiFixed_ also gives line feed and
    // carriage return no width.
    table_['\n'] = 0;
    table_['\r'] = 0;
    // The wrap loop reads these without checking.
    for (char16_t c = 0; c < 0x80; ++c) {
        const QChar ch(c);
        asciiFixed_[c] = toFixed(advance(&ch, 0, 1));
    }
}

float AdvanceCache::measure(const QChar* s, qsizetype i, qsizetype n)
{
    const QChar c = s[i];
    // A valid pair is measured as one two-unit string and cached in pairs_, because table_ entries
    // for surrogates stay -1.
    if (c.isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
        const char32_t u = QChar::surrogateToUcs4(c, s[i + 1]);
        auto it = pairs_.constFind(u);
        if (it != pairs_.constEnd())
            return *it;
        const float a = float(metrics_.horizontalAdvance(QString(s + i, 2)));
        pairs_.insert(u, a);
        return a;
    }
    // The second half of a pair adds nothing, since the first half already carried the pair's
    // width.
    if (c.isLowSurrogate() && i > 0 && s[i - 1].isHighSurrogate())
        return 0;
    if (c.isSurrogate())
        return space_;  // a lone half: drawn as a replacement box, about a blank wide
    float a;
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
        a = space_;
    else
        a = float(metrics_.horizontalAdvance(c));
    // Storing the result lets later advance calls read table_ without measuring again.
    table_[c.unicode()] = a;
    return a;
}

qsizetype TextRows::end(int row, const QString& text) const
{
    // The row after this one starts where this row ends. For "ab\r\r\n" from 0 to 5, one line feed
    // is dropped (e=4), then both carriage returns (e=2).
    qsizetype e = row + 1 < count() ? start(row + 1) : text.size();
    const qsizetype s = start(row);
    if (e > s && text.at(e - 1) == QLatin1Char('\n'))
        --e;
    while (e > s && text.at(e - 1) == QLatin1Char('\r'))
        --e;
    return e;
}

int TextRows::rowOf(qsizetype pos) const
{
    // For starts {0,10,20} and pos 10, upper_bound points at 20 (index 2), so the result is row 1.
    auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return int(it - starts_.begin()) - 1;
}

static inline bool breaksBefore(char16_t c)
{
    // Between ideographs (and kana, hangul, full-width forms) a row may break anywhere.
    return (c >= 0x2E80 && c < 0xD800) || (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF00 && c < 0xFFF0);
}

void TextRows::dropFront(qsizetype n)
{
    // The row holding offset n becomes row 0 at offset 0. For starts {0,10,20} and n=15, the
    // result is {0,5}.
    const auto firstKept = std::upper_bound(starts_.begin(), starts_.end(), n);
    std::vector<qsizetype> rows;
    rows.reserve(size_t(starts_.end() - firstKept) + 1);
    rows.push_back(0);
    for (auto it = firstKept; it != starts_.end(); ++it)
        rows.push_back(*it - n);
    starts_ = std::move(rows);
}

void TextRows::wrapFrom(int row, const QString& text, qreal width, AdvanceCache& adv)
{
    // Wrapping resumes at the kept row's start, and the rows after it are rebuilt.
    row = std::clamp(row, 0, count() - 1);
    starts_.resize(size_t(row) + 1);
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    // A width below one pixel counts as one pixel.
    const qint32 w = toFixed(float(std::max<qreal>(width, 1)));
    qsizetype rowStart = starts_.back();
    qsizetype brk = -1;  // where the next row would start when breaking at a blank
    qint32 x = 0, xBrk = 0;
    const qint32* ascii = adv.asciiFixed();
    for (qsizetype i = rowStart; i < n; ++i) {
        const char16_t c = s[i].unicode();
        qint32 a;
        if (c < 0x80) {
            a = ascii[c];
            if (c <= ' ') {
                if (c == '\n') {
                    rowStart = i + 1;
                    starts_.push_back(rowStart);
                    x = 0;
                    brk = -1;
                    continue;
                }
                if (c == ' ') {
                    // Blanks may hang past the edge; the row breaks after them.
                    x += a;
                    brk = i + 1;
                    xBrk = x;
                    continue;
                }
            }
        } else {
            a = toFixed(adv.advance(s, i, n));
            // Recording a break at the row start would leave the current row empty, so none is
            // recorded there.
            if (i > rowStart && breaksBefore(c)) {
                brk = i;
                xBrk = x;
            }
        }
        x += a;
        // The first character of a row, and the second half of a pair, never move to a new row.
        // Each row therefore holds at least one character, and pairs stay whole.
        if (x <= w || i == rowStart || QChar::isLowSurrogate(c))
            continue;
        // The new row starts at the last break and keeps the width after it. With xBrk=60 and
        // x=130, the new row starts at brk with x=70.
        if (brk > rowStart) {
            rowStart = brk;
            x -= xBrk;
        } else {
            rowStart = i;
            x = a;
        }
        starts_.push_back(rowStart);
        brk = -1;
        // The part carried over from the break may still be wider than the row. In that case the
        // row is cut again, before the current character.
        if (x > w && i > rowStart) {  // a word wider than the row: cut it here
            rowStart = i;
            x = a;
            starts_.push_back(rowStart);
        }
    }
}
