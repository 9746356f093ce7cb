#pragma once
// Turns received text into rows of numbers for the data plot. No widgets here.
//
// A line is what lies between line ends (CR, LF or both). The formats devices print:
//   numbers separated by comma, semicolon, tab or blanks   1.5,-2,3e3   1 2 3
//   name:value (or name=value) pairs                       temp:21.5 hum:40
// and both mixed in one line. A plain number is a column: the n-th number of a line is
// channel "chN" (empty fields between commas still count as columns). A pair's label
// names its channel. A header line (two or more names separated by comma, semicolon or
// tab: "time,temp,hum") names the columns of the lines after it: a named column is the
// channel of that name, like a label. A label given twice in one line keeps the last
// value. At most MaxChannels channels exist; values of further columns or labels are
// dropped (and counted). NaN and inf values are left out like empty fields.
// A line with anything that is not a number or a pair is skipped and counted, and leaves
// no other trace (no channel is made for it); blank lines are passed over silently. A
// line cut by a chunk boundary waits for the next chunk; a line longer than MaxLineBytes
// is skipped in whole however it arrives.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

struct PlotValue {
    int channel = 0;     // index into PlotParser::channelNames()
    QString name;        // the channel's name
    double value = 0;
};

struct PlotRow {
    int count = 0;                       // values used in `values`
    std::array<PlotValue, 16> values;
};

class PlotParser {
public:
    static constexpr int MaxChannels = 16;
    static constexpr int MaxLineBytes = 4096;

    // Parses the complete lines of `bytes` (with what was left from the last chunk in
    // front) and appends a row for each line holding at least one value.
    void feed(const QByteArray& bytes, std::vector<PlotRow>& rows);
    std::vector<PlotRow> feed(const QByteArray& bytes);
    // Parses one whole line (no line end in it); false when it is skipped. A header
    // line is taken (true) and leaves the row empty.
    bool parseLine(const char* begin, const char* end, PlotRow& row);

    // Lines skipped because they were not numbers or were too long.
    qint64 skippedLines() const { return skipped_; }
    // Values left out because every channel was taken.
    qint64 droppedValues() const { return dropped_; }
    // Bytes waiting for their line end.
    qsizetype pendingBytes() const { return partial_.size(); }
    // Names of the channels in the order they appeared.
    const QStringList& channelNames() const { return names_; }

    // Forgets channels, counts and the waiting partial line.
    void reset();

private:
    // One value of a line before it is known whether the line is taken: its column, or
    // its label (column -1).
    struct Field {
        int column;
        const char* label;
        const char* labelEnd;
        double value;
    };
    bool readFields(const char* begin, const char* end);
    bool readHeader(const char* begin, const char* end);
    int channelForColumn(int column);
    int channelForLabel(const char* begin, const char* end);
    void lineEnded(const char* begin, const char* end, std::vector<PlotRow>& rows);

    QByteArray partial_;
    bool overlong_ = false;               // discarding up to the next line end
    qint64 skipped_ = 0;
    qint64 dropped_ = 0;
    QStringList names_;
    std::array<int, MaxChannels> columnChannel_{};   // column -> channel + 1 (0: none yet)
    std::array<QByteArray, MaxChannels> columnNames_;   // from a header line; empty: "chN"
    std::vector<QByteArray> labels_;                 // label of each channel
    std::vector<Field> fields_;                      // the line being read
};
