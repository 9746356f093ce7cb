#pragma once
// Turns received text into rows of numbers for the data plot. No widgets here.
//
// A line is what lies between line ends (CR, LF or both). The formats devices print:
//   numbers separated by comma, semicolon, tab or blanks   1.5,-2,3e3   1 2 3
//   name:value (or name=value) pairs                       temp:21.5 hum:40
// and both mixed in one line. A plain number is a column: the n-th number of a line is
// channel "chN" (empty fields between commas still count as columns). A pair's label
// names its channel. At most MaxChannels channels exist; values of further columns or
// labels are dropped (and counted). NaN and inf values are left out like empty fields.
// A line with anything that is not a number or a pair is skipped and counted; blank
// lines are passed over silently. A line cut by a chunk boundary waits for the next
// chunk; a line longer than MaxLineBytes is skipped in whole.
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
    // Parses one whole line (no line end in it); false when it is skipped.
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
    int channelForColumn(int column);
    int channelForLabel(const char* begin, const char* end);
    void lineEnded(const char* begin, const char* end, std::vector<PlotRow>& rows);

    QByteArray partial_;
    bool overlong_ = false;               // discarding up to the next line end
    qint64 skipped_ = 0;
    qint64 dropped_ = 0;
    QStringList names_;
    std::array<int, MaxChannels> columnChannel_{};   // column -> channel + 1 (0: none yet)
    std::vector<QByteArray> labels_;                 // label of each channel (empty: a column)
};
