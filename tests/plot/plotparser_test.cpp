// The plot's line parser and its store, alone: bytes in, rows of named values out.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <random>

#include "plot/PlotParser.h"
#include "plot/PlotStore.h"

namespace {

// Rows as text: "name=value name=value|name=value".
QString render(const std::vector<PlotRow>& rows)
{
    QStringList out;
    for (const PlotRow& row : rows) {
        QStringList values;
        for (int i = 0; i < row.count; ++i)
            values << row.values[size_t(i)].name + QLatin1Char('=') + QString::number(row.values[size_t(i)].value);
        out << values.join(QLatin1Char(' '));
    }
    return out.join(QLatin1Char('|'));
}

} // namespace

TEST(PlotParser, ReadsTheFormatsDevicesPrintAndSkipsTheRest)
{
    struct Case {
        const char* input;
        const char* rows;
        int skipped;
    };
    const Case cases[] = {
        // plain numbers, every separator
        {"1.5,-2,3e3\n", "ch1=1.5 ch2=-2 ch3=3000", 0},
        {"1;2;3\n", "ch1=1 ch2=2 ch3=3", 0},
        {"1\t2\t3\r\n", "ch1=1 ch2=2 ch3=3", 0},
        {"1 2   3\r", "ch1=1 ch2=2 ch3=3", 0},
        {"  +4 , 5 ; 6\t \n", "ch1=4 ch2=5 ch3=6", 0},
        {"1;\t2\n", "ch1=1 ch3=2", 0},   // two separators: an empty field between
        {"-0.25e-2\n", "ch1=-0.0025", 0},
        // labels
        {"temp:21.5 hum:40\n", "temp=21.5 hum=40", 0},
        {"temp=21.5,hum = 40\n", "temp=21.5 hum=40", 0},
        {"temp: 21.5;hum :40\n", "temp=21.5 hum=40", 0},
        {"温度:21.5\n", "温度=21.5", 0},
        // numbers and labels in one line: numbers keep their column
        {"7 speed:3 8\n", "ch1=7 speed=3 ch2=8", 0},
        // empty fields still count as columns
        {"1,,3\n", "ch1=1 ch3=3", 0},
        {",2\n", "ch2=2", 0},
        {"1,2,\n", "ch1=1 ch2=2", 0},
        // NaN and inf are left out like empty fields; a line of nothing else adds no row
        {"1,nan,3\n", "ch1=1 ch3=3", 0},
        {"-inf 2 INF\n", "ch2=2", 0},
        {"nan\n", "", 0},
        {",,,\n", "", 0},
        // blank lines are no lines
        {"\r\n\r\n  \n\n", "", 0},
        // garbage: the whole line goes, counted
        {"hello world\n", "", 1},
        {"T=12 ADC=0037 温度=21.3℃ OK\n", "", 1},
        {"1,abc,3\n", "", 1},
        {":5\n", "", 1},
        {"temp:\n", "", 1},
        {"temp:x\n", "", 1},
        {"0x10\n", "", 1},
        {"1.2.3\n", "", 1},
        {"a:b:3\n", "", 1},
        // good and bad lines mixed: only the bad ones go
        {"1,2\nboot ok\n3,4\n\x01\x02\xff\n5\n", "ch1=1 ch2=2|ch1=3 ch2=4|ch1=5", 2},
    };
    for (const Case& c : cases) {
        PlotParser parser;
        const std::vector<PlotRow> rows = parser.feed(QByteArray(c.input));
        EXPECT_EQ(render(rows), QString::fromUtf8(c.rows)) << c.input;
        EXPECT_EQ(parser.skippedLines(), c.skipped) << c.input;
        EXPECT_EQ(parser.pendingBytes(), 0) << c.input;
    }
}

TEST(PlotParser, JoinsLinesSplitAcrossChunksAnywhere)
{
    const QByteArray text = "1.5,-2,3e3\r\ntemp:21.5 hum:40\nnot a number\n12;13\n";
    PlotParser whole;
    const QString expected = render(whole.feed(text));
    ASSERT_EQ(expected, QStringLiteral("ch1=1.5 ch2=-2 ch3=3000|temp=21.5 hum=40|ch1=12 ch2=13"));

    // Every split into two chunks, and one byte at a time.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        PlotParser parser;
        std::vector<PlotRow> rows;
        parser.feed(text.left(cut), rows);
        parser.feed(text.mid(cut), rows);
        EXPECT_EQ(render(rows), expected) << "cut at " << cut;
        EXPECT_EQ(parser.skippedLines(), 1);
    }
    PlotParser bytes;
    std::vector<PlotRow> rows;
    for (char c : text)
        bytes.feed(QByteArray(1, c), rows);
    EXPECT_EQ(render(rows), expected);

    // A line without its end waits and is not a row yet.
    PlotParser waiting;
    EXPECT_TRUE(waiting.feed("1,2").empty());
    EXPECT_EQ(waiting.pendingBytes(), 3);
    EXPECT_EQ(render(waiting.feed(",3\n")), QStringLiteral("ch1=1 ch2=2 ch3=3"));
}

TEST(PlotParser, GarbageWithoutLineEndsCannotGrowThePartialLine)
{
    PlotParser parser;
    const QByteArray noise(1000, 'x');
    for (int i = 0; i < 100; ++i) {
        parser.feed(noise);
        ASSERT_LE(parser.pendingBytes(), PlotParser::MaxLineBytes);
    }
    // The overlong line ends: it is skipped as one line, and the next line is read.
    EXPECT_EQ(render(parser.feed("123\n4,5\n")), QStringLiteral("ch1=4 ch2=5"));
    EXPECT_EQ(parser.skippedLines(), 1);
    EXPECT_EQ(parser.pendingBytes(), 0);

    // Numbers that arrive in pieces but run past the limit go the same way.
    PlotParser numbers;
    std::vector<PlotRow> rows;
    for (int i = 0; i < 3000; ++i)
        numbers.feed("1,", rows);
    numbers.feed("1\n2\n", rows);
    EXPECT_EQ(render(rows), QStringLiteral("ch1=2"));
    EXPECT_EQ(numbers.skippedLines(), 1);
}

TEST(PlotParser, KeepsSixteenChannelsAndDropsTheRest)
{
    PlotParser parser;
    QByteArray line;
    for (int i = 1; i <= 20; ++i)
        line += QByteArray::number(i) + (i < 20 ? "," : "\n");
    const std::vector<PlotRow> rows = parser.feed(line);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count, 16);
    EXPECT_EQ(rows[0].values[15].name, QStringLiteral("ch16"));
    EXPECT_EQ(rows[0].values[15].value, 16.0);
    EXPECT_EQ(parser.droppedValues(), 4);

    // Columns and labels share the sixteen channels, first come first served.
    PlotParser mixed;
    QByteArray labels = "1 2 ";
    for (int i = 0; i < 20; ++i)
        labels += "k" + QByteArray::number(i) + ":" + QByteArray::number(i) + " ";
    labels += "\n";
    const std::vector<PlotRow> got = mixed.feed(labels + labels);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].count, 16);
    EXPECT_EQ(mixed.channelNames().size(), 16);
    EXPECT_EQ(mixed.channelNames().first(), QStringLiteral("ch1"));
    EXPECT_EQ(mixed.channelNames().last(), QStringLiteral("k13"));
    EXPECT_EQ(mixed.droppedValues(), 12);
    // The same label is the same channel in every line.
    EXPECT_EQ(got[0].values[5].channel, got[1].values[5].channel);
}

// The ring keeps the newest points; min/max of any range (through the block summaries)
// is what reading every point gives.
TEST(PlotStore, KeepsTheNewestPointsAndFindsExtremesOfAnyRange)
{
    PlotStore store(256);
    ASSERT_EQ(store.capacity(), 256);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> values(-1000, 1000);
    std::vector<double> all;
    PlotParser names;
    PlotRow row = names.feed("0 0\n").front();
    for (int i = 0; i < 1000; ++i) {
        row.values[0].value = values(random);
        row.values[1].value = i;
        // the second channel only in every other row
        row.count = i % 2 ? 1 : 2;
        store.addRow(row, i * 0.001);
        all.push_back(row.values[0].value);
    }
    EXPECT_EQ(store.rowCount(), 1000);
    EXPECT_EQ(store.size(0), 256);
    EXPECT_EQ(store.size(1), 256);
    EXPECT_EQ(store.row(0, 0), 1000 - 256);
    EXPECT_EQ(store.value(0, 255), all.back());
    EXPECT_EQ(store.row(1, 255), 998);
    EXPECT_EQ(store.row(1, 0), 998 - 2 * 255);
    EXPECT_DOUBLE_EQ(store.seconds(0, 0), 0.744);
    EXPECT_EQ(store.pointCount(), 512);

    for (int k = 0; k < 2000; ++k) {
        qsizetype a = qsizetype(random() % 257), b = qsizetype(random() % 257);
        if (a > b)
            std::swap(a, b);
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (qsizetype i = a; i < b; ++i) {
            lo = std::min(lo, all[size_t(744 + i)]);
            hi = std::max(hi, all[size_t(744 + i)]);
        }
        const auto [mn, mx] = store.minMax(0, a, b);
        ASSERT_EQ(mn, lo) << a << ".." << b;
        ASSERT_EQ(mx, hi) << a << ".." << b;
    }
    // Both axes are ordered: sample (row number) and time.
    EXPECT_EQ(store.lowerBound(0, 900, false), 900 - 744);
    EXPECT_EQ(store.lowerBound(0, 0.8995, true), store.lowerBound(0, 900, false));
    EXPECT_EQ(store.lowerBound(0, 5000, false), 256);
    EXPECT_EQ(store.lowerBound(0, -1, false), 0);
    // The searches (through the blocks' first points, in a ring that has wrapped) find
    // what a walk over every point finds, on both axes, also from a known earlier index.
    for (int k = 0; k < 4000; ++k) {
        const int channel = k % 2;
        const bool timeAxis = (k / 2) % 2 == 1;
        const double x = timeAxis ? 0.2 + double(random() % 9000) / 10000 : 200 + double(random() % 9000) / 10;
        qsizetype exact = 0;
        while (exact < store.size(channel) && store.x(channel, exact, timeAxis) < x)
            ++exact;
        ASSERT_EQ(store.lowerBound(channel, x, timeAxis), exact) << x << " channel " << channel << " time " << timeAxis;
        const qsizetype from = qsizetype(random() % size_t(exact + 1));
        ASSERT_EQ(store.lowerBoundFrom(channel, from, x, timeAxis), exact) << x << " from " << from;
        // From the block summaries alone: the next block start at or after it.
        const qsizetype byBlock = store.blockLowerBound(channel, x, timeAxis);
        ASSERT_GE(byBlock, exact);
        ASSERT_TRUE(byBlock == store.size(channel) || byBlock - exact < PlotStore::Block) << x;
    }
}

// A row holds one value per channel, however often a line names it: the last one wins.
TEST(PlotParser, ALabelGivenTwiceInALineKeepsItsLastValue)
{
    QByteArray adc;
    for (int i = 0; i < 20; ++i)
        adc += "adc=" + QByteArray::number(i) + " ";
    struct Case {
        QByteArray input;
        const char* rows;
    };
    const Case cases[] = {
        {QByteArray("x:1 ").repeated(18) + "\n", "x=1"},   // once wrote past the row's room
        {QByteArray("x:1 ").repeated(17) + "\n", "x=1"},
        {adc + "\n", "adc=19"},
        {"a:1 b:2 a:3\n", "a=3 b=2"},
        {"a:1,a:nan\n", "a=1"},   // a NaN is no value and overwrites none
        {"1 ch1:5 2\n", "ch1=5 ch2=2"},   // a label may name a column's channel
    };
    for (const Case& c : cases) {
        PlotParser parser;
        const std::vector<PlotRow> rows = parser.feed(c.input + c.input);
        ASSERT_EQ(rows.size(), 2u) << c.input.constData();
        EXPECT_EQ(render({rows[1]}), QString::fromUtf8(c.rows)) << c.input.constData();
        EXPECT_LE(rows[1].count, parser.channelNames().size());
    }
}

// A line that is skipped takes no channel: after any number of them the sixteen channels
// are all still free.
TEST(PlotParser, ASkippedLineLeavesNoTraceButTheCount)
{
    PlotParser parser;
    QByteArray noise;
    for (int i = 0; i < 40; ++i)
        noise += "T=0012 ADC=0417 OK\nid" + QByteArray::number(i) + "=7 status ok\nnan\n,,\n";
    EXPECT_TRUE(parser.feed(noise).empty());
    EXPECT_EQ(parser.skippedLines(), 80);
    EXPECT_TRUE(parser.channelNames().isEmpty());

    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += "k" + QByteArray::number(i) + ":" + QByteArray::number(i) + " ";
    const std::vector<PlotRow> rows = parser.feed(sixteen + "\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count, 16);
    EXPECT_EQ(parser.channelNames().first(), QStringLiteral("k0"));
    EXPECT_EQ(parser.droppedValues(), 0);
}

// The limit holds for a line that arrives in one read as for one that arrives in pieces.
TEST(PlotParser, TheLineLimitHoldsHoweverTheLineArrives)
{
    for (const qsizetype length : {qsizetype(PlotParser::MaxLineBytes), qsizetype(PlotParser::MaxLineBytes + 1),
                                   qsizetype(100000)}) {
        QByteArray line = QByteArray("1,").repeated(length / 2) + (length % 2 ? "1" : "");
        ASSERT_EQ(line.size(), length);
        const bool taken = length <= PlotParser::MaxLineBytes;
        for (const qsizetype piece : {length + 10, qsizetype(1000), qsizetype(7)}) {
            PlotParser parser;
            std::vector<PlotRow> rows;
            const QByteArray stream = "9\n" + line + "\n8\n";
            for (qsizetype at = 0; at < stream.size(); at += piece)
                parser.feed(stream.mid(at, piece), rows);
            EXPECT_EQ(rows.size(), taken ? 3u : 2u) << length << " in pieces of " << piece;
            EXPECT_EQ(parser.skippedLines(), taken ? 0 : 1) << length << " in pieces of " << piece;
            EXPECT_EQ(render({rows.back()}), QStringLiteral("ch1=8"));
        }
    }
}

// A header line names the columns; a line of words and blanks is still text.
TEST(PlotParser, AHeaderLineNamesTheColumns)
{
    struct Case {
        const char* input;
        const char* rows;
        const char* names;
        int skipped;
    };
    const Case cases[] = {
        {"time,temp,hum\n1,2,3\n", "time=1 temp=2 hum=3", "time temp hum", 0},
        {"temp\thum\r\n1\t2\n", "temp=1 hum=2", "temp hum", 0},
        {"a; b ;\n1;2;3\n", "a=1 b=2 ch3=3", "a b ch3", 0},
        {"x,,y\n1,2,3\n", "x=1 ch2=2 y=3", "x ch2 y", 0},
        // a named column and a label of that name are one channel
        {"temp,hum\n1,2\ntemp:5\n", "temp=1 hum=2|temp=5", "temp hum", 0},
        // the same header again (a device that restarts) changes nothing
        {"a,b\n1,2\na,b\n3,4\n", "a=1 b=2|a=3 b=4", "a b", 0},
        // another header: its columns are new channels from then on
        {"a,b\n1,2\nc,d\n3,4\n", "a=1 b=2|c=3 d=4", "a b c d", 0},
        // not headers: text with blanks, a single word, numbers, pairs, control bytes
        {"boot ok\n1\n", "ch1=1", "ch1", 1},
        {"ready\n1\n", "ch1=1", "ch1", 1},
        {"Booting, please wait\n1\n", "ch1=1", "ch1", 1},
        {"a,1\n1\n", "ch1=1", "ch1", 1},
        {"a,nan\n1\n", "ch1=1", "ch1", 1},
        {"a:1,b\n1\n", "ch1=1", "ch1", 1},
        {"a,\x01\n1\n", "ch1=1", "ch1", 1},
    };
    for (const Case& c : cases) {
        PlotParser parser;
        EXPECT_EQ(render(parser.feed(QByteArray(c.input))), QString::fromUtf8(c.rows)) << c.input;
        EXPECT_EQ(parser.channelNames().join(QLatin1Char(' ')), QString::fromUtf8(c.names)) << c.input;
        EXPECT_EQ(parser.skippedLines(), c.skipped) << c.input;
    }
}

// A ring takes memory as its points arrive, a chunk at a time, and gives it all back.
TEST(PlotStore, GrowsAsPointsArriveAndClearGivesTheMemoryBack)
{
    PlotStore store;
    PlotParser parser;
    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += QByteArray::number(i) + (i < 15 ? "," : "\n");
    store.addRow(parser.feed(sixteen).front(), 0);
    ASSERT_EQ(store.channelCount(), 16);
    // One chunk per channel, not a million points each.
    EXPECT_LE(store.allocatedBytes(), 16 * (PlotStore::ChunkPoints * 24 + 4096));
    const qint64 oneChunk = store.allocatedBytes();

    PlotRow row = parser.feed("1\n").front();
    for (qsizetype i = 0; i < 3 * PlotStore::ChunkPoints; ++i) {
        row.values[0].value = double(i);
        store.addRow(row, 0);
    }
    EXPECT_GT(store.allocatedBytes(), oneChunk + 2 * PlotStore::ChunkPoints * 24);
    EXPECT_LT(store.allocatedBytes(), oneChunk + 4 * PlotStore::ChunkPoints * 24);
    EXPECT_EQ(store.value(0, 3 * PlotStore::ChunkPoints), double(3 * PlotStore::ChunkPoints - 1));
    EXPECT_EQ(store.minMax(0, 1, store.size(0)), std::make_pair(0.0, double(3 * PlotStore::ChunkPoints - 1)));
    store.clear();
    EXPECT_EQ(store.allocatedBytes(), 0);
}
