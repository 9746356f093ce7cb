// The plot's line parser: the rows do not depend on how the stream is cut into chunks,
// a row holds at most one value per channel and never more values than there are
// channels, and there are never more channels than the maximum. The rows then go into a
// small store. Input: bytes 0 and 1 seed where the stream is cut, the rest is the stream.
#include <QByteArray>

#include <cstring>

#include "FuzzSupport.h"
#include "plot/PlotParser.h"
#include "plot/PlotStore.h"

namespace {

bool sameRows(const std::vector<PlotRow>& a, const std::vector<PlotRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].count != b[r].count)
            return false;
        for (int k = 0; k < a[r].count; ++k) {
            const PlotValue& x = a[r].values[size_t(k)];
            const PlotValue& y = b[r].values[size_t(k)];
            if (x.channel != y.channel || x.name != y.name || std::memcmp(&x.value, &y.value, sizeof x.value) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    fuzz::Cuts cuts(std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8);
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    PlotParser whole;
    const std::vector<PlotRow> expected = whole.feed(stream);

    PlotParser chunked;
    std::vector<PlotRow> rows;
    qsizetype at = 0;
    while (at < stream.size()) {
        // Mostly short chunks, so that lines and line ends are cut; now and then a long one.
        const qsizetype length =
            qMin<qsizetype>(stream.size() - at, cuts.next(5) == 0 ? cuts.next(6000) : cuts.next(9));
        chunked.feed(stream.mid(at, length), rows);
        at += length;
        FUZZ_CHECK(chunked.pendingBytes() <= PlotParser::MaxLineBytes);
    }
    FUZZ_CHECK(sameRows(rows, expected));
    FUZZ_CHECK(chunked.skippedLines() == whole.skippedLines());
    FUZZ_CHECK(chunked.droppedValues() == whole.droppedValues());
    FUZZ_CHECK(chunked.channelNames() == whole.channelNames());

    const QStringList& names = whole.channelNames();
    FUZZ_CHECK(names.size() <= PlotParser::MaxChannels);
    PlotStore store(256);
    for (const PlotRow& row : expected) {
        FUZZ_CHECK(row.count > 0 && row.count <= names.size());
        bool seen[PlotParser::MaxChannels] = {};
        for (int k = 0; k < row.count; ++k) {
            const PlotValue& v = row.values[size_t(k)];
            FUZZ_CHECK(v.channel >= 0 && v.channel < names.size());
            FUZZ_CHECK(!seen[v.channel]);   // one value per channel
            seen[v.channel] = true;
            FUZZ_CHECK(v.name == names[v.channel]);
        }
        store.addRow(row, 0);
    }
    FUZZ_CHECK(store.channelCount() <= PlotParser::MaxChannels);
    FUZZ_CHECK(store.rowCount() == qint64(expected.size()));
    return 0;
}
