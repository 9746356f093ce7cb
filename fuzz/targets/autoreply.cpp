// The automatic replies' rules as the settings file stores them, and their stream matcher:
// the first line is a rule entry's value ("<pattern>,<flags>/<checksum>/<delay>/<reply>"),
// the rest the received stream. A rule read from the file is written back as read; text
// and HEX rules match the same bytes however the stream is cut into reads.
#include <QByteArray>
#include <QString>

#include "FuzzSupport.h"
#include "autoreply/ReplyRules.h"
#include "config/inifile.h"

namespace {

QList<int> feedInCuts(const QList<autoreply::Rule>& rules, const QByteArray& stream, std::uint32_t seed)
{
    const sendencode::Encoder latin1 = [](const QString& t) { return t.toLatin1(); };
    autoreply::Matcher m;
    m.setRules(rules, latin1);
    QList<int> hits;
    if (seed == 0) {
        hits = m.feed(stream);
        return hits;
    }
    fuzz::Cuts cuts(seed);
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = 1 + cuts.next(64);
        hits += m.feed(stream.mid(at, n));
        at += n;
    }
    return hits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nl = input.indexOf('\n');
    const QByteArray entryLine = nl < 0 ? input : input.left(nl);
    const QByteArray stream = nl < 0 ? QByteArray() : input.mid(nl + 1);

    const ini::Text text("N1181=," + entryLine + "\r\n");
    const QList<ini::Entry> entries = text.entries();
    FUZZ_CHECK(entries.size() == 1);
    const ini::Entry& e = entries[0];
    QString why;
    const std::optional<autoreply::Rule> rule = autoreply::decodeRule(e.field[1], e.field[2], &why);
    FUZZ_CHECK(rule.has_value() == why.isEmpty());
    QList<autoreply::Rule> rules;
    if (rule) {
        const QString stored = autoreply::encodeRule(*rule);
        const qsizetype comma = stored.indexOf(QLatin1Char(','));
        FUZZ_CHECK(comma > 0);
        const std::optional<autoreply::Rule> again = autoreply::decodeRule(stored.left(comma), stored.mid(comma + 1));
        FUZZ_CHECK(again && *again == *rule);
        rules << *rule;
        rules.last().on = true;
    }
    // A few fixed rules beside it, one of each kind.
    autoreply::Rule t;
    t.pattern = QStringLiteral("ok\\r");
    autoreply::Rule h;
    h.match = autoreply::MatchKind::Hex;
    h.pattern = QStringLiteral("AA 55");
    autoreply::Rule r;
    r.match = autoreply::MatchKind::Regex;
    r.pattern = QStringLiteral("T=\\d+;");
    rules << t << h << r;

    QList<autoreply::Rule> fixedLength;
    for (const autoreply::Rule& x : rules)
        if (x.match != autoreply::MatchKind::Regex)
            fixedLength << x;
    const QList<int> whole = feedInCuts(fixedLength, stream, 0);
    const std::uint32_t seed = size ? data[0] | 1u : 1u;
    FUZZ_CHECK(feedInCuts(fixedLength, stream, seed) == whole);
    // Regular expressions: anything goes but a crash or a stall.
    feedInCuts(rules, stream, seed);
    return 0;
}
