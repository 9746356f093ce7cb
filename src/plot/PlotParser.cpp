#include "plot/PlotParser.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool isFieldEnd(char c)
{
    return c == ',' || c == ';' || c == '\t';
}

bool isBlank(char c)
{
    return c == ' ';
}

const char* skipBlanks(const char* p, const char* end)
{
    while (p < end && isBlank(*p))
        ++p;
    return p;
}

const char* wordEnd(const char* p, const char* end)
{
    while (p < end && !isBlank(*p))
        ++p;
    return p;
}

// The whole of [begin, end) as a number (a leading '+' allowed); NaN and inf are numbers.
bool readNumber(const char* begin, const char* end, double& value)
{
    if (begin < end && *begin == '+')
        ++begin;
    if (begin >= end)
        return false;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end;
}

} // namespace

void PlotParser::reset()
{
    partial_.clear();
    overlong_ = false;
    skipped_ = 0;
    dropped_ = 0;
    names_.clear();
    columnChannel_.fill(0);
    for (QByteArray& name : columnNames_)
        name.clear();
    labels_.clear();
}

int PlotParser::channelForColumn(int column)
{
    if (column >= MaxChannels)
        return -1;
    if (columnChannel_[column] == 0) {
        // A column is the channel of its name: the header's, or "chN".
        const QByteArray name =
            columnNames_[column].isEmpty() ? "ch" + QByteArray::number(column + 1) : columnNames_[column];
        const int channel = channelForLabel(name.constData(), name.constData() + name.size());
        if (channel < 0)
            return -1;
        columnChannel_[column] = channel + 1;
    }
    return columnChannel_[column] - 1;
}

int PlotParser::channelForLabel(const char* begin, const char* end)
{
    const qsizetype length = end - begin;
    for (size_t i = 0; i < labels_.size(); ++i) {
        const QByteArray& label = labels_[i];
        if (label.size() == length && std::memcmp(label.constData(), begin, size_t(length)) == 0)
            return int(i);
    }
    if (names_.size() >= MaxChannels)
        return -1;
    labels_.emplace_back(begin, length);
    names_ << QString::fromUtf8(begin, length);
    return int(names_.size()) - 1;
}

bool PlotParser::readFields(const char* begin, const char* end)
{
    fields_.clear();
    int column = 0;
    const char* p = begin;
    for (;;) {
        const char* fieldEnd = p;
        while (fieldEnd < end && !isFieldEnd(*fieldEnd))
            ++fieldEnd;
        // One field: blank-separated numbers and pairs; an empty one is a column all the same.
        const char* q = skipBlanks(p, fieldEnd);
        if (q == fieldEnd)
            ++column;
        while (q < fieldEnd) {
            const char* w = q;
            q = wordEnd(q, fieldEnd);
            const char* sep = w;
            while (sep < q && *sep != ':' && *sep != '=')
                ++sep;
            const char* labelEnd = sep;
            const char* valueBegin = nullptr;
            if (sep < q) {
                valueBegin = sep + 1;        // "name:value" or "name:" with the value after blanks
            } else {
                const char* r = skipBlanks(q, fieldEnd);
                if (r < fieldEnd && (*r == ':' || *r == '=')) {
                    labelEnd = q;            // "name : value"
                    valueBegin = r + 1;
                    q = r + 1;
                }
            }
            double value = 0;
            if (!valueBegin) {
                if (!readNumber(w, q, value))
                    return false;
                fields_.push_back(Field{column++, nullptr, nullptr, value});
            } else {
                if (labelEnd == w)
                    return false;            // a value without a name
                const char* v = valueBegin;
                if (v == q) {                // the value is the next word
                    v = skipBlanks(q, fieldEnd);
                    q = wordEnd(v, fieldEnd);
                }
                if (!readNumber(v, q, value))
                    return false;
                fields_.push_back(Field{-1, w, labelEnd, value});
            }
            q = skipBlanks(q, fieldEnd);
        }
        if (fieldEnd >= end)
            break;
        p = fieldEnd + 1;
    }
    return true;
}

bool PlotParser::readHeader(const char* begin, const char* end)
{
    // Every field one word that is no number and no pair, at least two of them: a line of
    // words and blanks ("boot ok") stays a line of text.
    std::array<QByteArray, MaxChannels> names;
    int column = 0;
    int words = 0;
    const char* p = begin;
    for (;;) {
        const char* fieldEnd = p;
        while (fieldEnd < end && !isFieldEnd(*fieldEnd))
            ++fieldEnd;
        const char* a = skipBlanks(p, fieldEnd);
        const char* b = fieldEnd;
        while (b > a && isBlank(b[-1]))
            --b;
        if (a < b) {
            for (const char* c = a; c < b; ++c) {
                const auto u = static_cast<unsigned char>(*c);
                if (u < 0x20 || u == 0x7f || *c == ' ' || *c == ':' || *c == '=')
                    return false;
            }
            double value = 0;
            if (readNumber(a, b, value))
                return false;
            ++words;
            if (column < MaxChannels)
                names[size_t(column)] = QByteArray(a, b - a);
        }
        ++column;
        if (fieldEnd >= end)
            break;
        p = fieldEnd + 1;
    }
    if (words < 2)
        return false;
    // Columns whose name changed find their channel anew at their next value.
    for (int c = 0; c < MaxChannels; ++c) {
        if (names[size_t(c)] != columnNames_[size_t(c)]) {
            columnNames_[size_t(c)] = names[size_t(c)];
            columnChannel_[size_t(c)] = 0;
        }
    }
    return true;
}

bool PlotParser::parseLine(const char* begin, const char* end, PlotRow& row)
{
    row.count = 0;
    // Read whole first: channels are made only for a line that is taken.
    if (!readFields(begin, end))
        return readHeader(begin, end);
    std::array<int, MaxChannels> slotOf;
    slotOf.fill(-1);
    for (const Field& f : fields_) {
        if (!std::isfinite(f.value))
            continue;
        const int channel = f.column >= 0 ? channelForColumn(f.column) : channelForLabel(f.label, f.labelEnd);
        if (channel < 0) {
            ++dropped_;
            continue;
        }
        // One value per channel: a label given again overwrites its value.
        int& slot = slotOf[size_t(channel)];
        if (slot < 0) {
            if (row.count >= int(row.values.size())) {
                ++dropped_;
                continue;
            }
            slot = row.count++;
            row.values[size_t(slot)].channel = channel;
            row.values[size_t(slot)].name = names_[channel];
        }
        row.values[size_t(slot)].value = f.value;
    }
    return true;
}

void PlotParser::lineEnded(const char* begin, const char* end, std::vector<PlotRow>& rows)
{
    if (skipBlanks(begin, end) == end)
        return;   // blank line
    rows.emplace_back();
    if (!parseLine(begin, end, rows.back())) {
        ++skipped_;
        rows.pop_back();
    } else if (rows.back().count == 0) {
        rows.pop_back();   // only empty fields or NaN: nothing to plot
    }
}

void PlotParser::feed(const QByteArray& bytes, std::vector<PlotRow>& rows)
{
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* nl = p;
        while (nl < end && *nl != '\n' && *nl != '\r')
            ++nl;
        if (nl == end) {
            // No line end yet: keep the piece unless the line has grown too long.
            if (overlong_)
                return;
            if (partial_.size() + (end - p) > MaxLineBytes) {
                partial_.clear();
                overlong_ = true;
                return;
            }
            partial_.append(p, end - p);
            return;
        }
        if (overlong_) {
            overlong_ = false;
            ++skipped_;
        } else if (partial_.isEmpty()) {
            if (nl - p > MaxLineBytes)
                ++skipped_;   // the same limit as for a line that arrives in pieces
            else
                lineEnded(p, nl, rows);
        } else if (partial_.size() + (nl - p) > MaxLineBytes) {
            partial_.clear();
            ++skipped_;
        } else {
            partial_.append(p, nl - p);
            lineEnded(partial_.constData(), partial_.constData() + partial_.size(), rows);
            partial_.clear();
        }
        p = nl + 1;
    }
}

std::vector<PlotRow> PlotParser::feed(const QByteArray& bytes)
{
    std::vector<PlotRow> rows;
    feed(bytes, rows);
    return rows;
}
