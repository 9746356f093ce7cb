// Highlight rules and the find bar's patterns on any text: the first line holds up to
// three rules ("R" or "P" and the pattern, separated by TAB), the second a find-bar HEX
// pattern, the rest the rows they run on. Colour runs stay inside their row, sorted and
// not overlapping; matches stay inside the text; a pattern that runs away is stopped by
// the step limit, so no row takes long.
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include "FuzzSupport.h"
#include "search/TextMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString all = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines = all.split(QLatin1Char('\n'));
    const QString ruleLine = lines.value(0);
    const QString hexLine = lines.value(1);
    lines = lines.mid(2);

    QList<HighlightRule> rules;
    for (const QString& r : ruleLine.split(QLatin1Char('\t')).mid(0, 3)) {
        if (r.isEmpty())
            continue;
        rules << HighlightRule{r.mid(1), r.startsWith(QLatin1Char('R')), QColor(Qt::red).lighter(100 + int(rules.size()) * 30)};
    }
    Highlighter highlighter;
    int switchedOff = 0;
    highlighter.onSwitchedOff = [&](int) { ++switchedOff; };
    highlighter.setRules(rules);

    FindOptions hex;
    hex.hexBytes = true;
    const TextMatcher hexMatcher(hexLine, hex);
    FUZZ_CHECK(hexMatcher.valid() || !hexLine.isEmpty() || hexMatcher.error().isEmpty());

    QElapsedTimer clock;
    for (const QString& row : lines) {
        clock.start();
        const QList<ColourRun> runs = highlighter.runs(row);
        qsizetype end = 0;
        for (const ColourRun& r : runs) {
            FUZZ_CHECK(r.start >= end && r.length > 0 && r.start + r.length <= row.size());
            end = r.start + r.length;
        }
        for (const TextMatch& m : hexMatcher.all(row))
            FUZZ_CHECK(m.start >= 0 && m.length > 0 && m.start + m.length <= row.size());
        const TextMatch back = hexMatcher.find(row, row.size() / 2, true);
        FUZZ_CHECK(!back.found() || back.start < row.size() / 2);
        // Seconds would mean the step limit does not hold (sanitizers make it slower).
        FUZZ_CHECK(clock.elapsed() < 3000);
    }
    FUZZ_CHECK(switchedOff <= rules.size());
    return 0;
}
