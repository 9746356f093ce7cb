/*
 * Converts rules to and from their settings form, checks whether a rule can work, builds the bytes
 * it sends, and runs the matcher and the rate guard. setRules compiles only rules that are on and
 * pass ruleError. feed appends each chunk to a kept tail and scans every compiled rule from where
 * it last matched. It drops a rule whose regex run overruns, or that budget_.spend names, and
 * queues that rule for takeSwitchedOff. The guard keeps each rule's fire times for the last second
 * and answers Fire, HeldBack or Loop from them.
 */
#include "autoreply/ReplyRules.h"

#include <algorithm>
#include <utility>

#include "config/inifile.h"
#include "transmit/checksum.h"

namespace autoreply {

namespace {

// The letter written among the entry's flags. Any value that is not Hex or Regex becomes T, a
// letter decodeRule reads back.
QChar matchLetter(MatchKind kind)
{
    switch (kind) {
    case MatchKind::Hex:
        return QLatin1Char('H');
    case MatchKind::Regex:
        return QLatin1Char('R');
    case MatchKind::Text:
        break;
    }
    return QLatin1Char('T');
}

// A NUL would end the entry early; the file's escapes take care of commas and line breaks.
QString storable(const QString& text)
{
    QString out = text;
    out.remove(QChar(0));
    return ini::escape(out);
}

// The pattern's bytes for Text and Hex rules; nothing when it has none.
std::optional<QByteArray> patternBytes(const Rule& rule, const sendencode::Encoder& encode, QString* error)
{
    // A Hex pattern reports its own parse error through error. A text pattern that encodes to no
    // bytes gives nothing and leaves error alone, and ruleError turns that into "empty pattern".
    if (rule.match == MatchKind::Hex)
        return TextMatcher::parseHexBytes(rule.pattern, error);
    QByteArray bytes = sendencode::textToBytes(rule.pattern, encode);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

// For example, an enabled Text-match, Hex-reply rule with checksum 0 and delay 100 gets
// "YTH/0/100/" between the comma and its escaped response.
QString encodeRule(const Rule& rule)
{
    return storable(rule.pattern) + QLatin1Char(',') + (rule.on ? QLatin1Char('Y') : QLatin1Char('N'))
           + matchLetter(rule.match) + (rule.reply == ReplyKind::Hex ? QLatin1Char('H') : QLatin1Char('T'))
           + QLatin1Char('/') + QString::number(rule.checksumKind) + QLatin1Char('/') + QString::number(rule.delayMs)
           + QLatin1Char('/') + storable(rule.response);
}

std::optional<Rule> decodeRule(const QString& patternField, const QString& restField, QString* why)
{
    const auto fail = [why](const char* reason) -> std::optional<Rule> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    Rule r;
    r.pattern = ini::unescape(patternField);
    if (r.pattern.isEmpty())
        return fail("no pattern");
    // The flags and numbers come first; the response is everything after the third '/'.
    const qsizetype a = restField.indexOf(QLatin1Char('/'));
    const qsizetype b = a < 0 ? -1 : restField.indexOf(QLatin1Char('/'), a + 1);
    const qsizetype c = b < 0 ? -1 : restField.indexOf(QLatin1Char('/'), b + 1);
    // a must be 3, so exactly three flag letters come before the first slash. c < 0 also covers a
    // missing a or b, because each search is skipped once the one before it failed. For example,
    // "YTH/0/100/a/b" gives a=3, b=5 and c=9, so the checksum is "0", the delay is "100" and the
    // response is "a/b".
    if (c < 0 || a != 3)
        return fail("not of the form <flags>/<checksum>/<delay>/<reply>");
    const QStringView flags = QStringView(restField).left(3);
    if ((flags[0] != QLatin1Char('Y') && flags[0] != QLatin1Char('N'))
        || !QStringView(u"THR").contains(flags[1]) || !QStringView(u"TH").contains(flags[2]))
        return fail("unknown flags");
    r.on = flags[0] == QLatin1Char('Y');
    r.match = flags[1] == QLatin1Char('H')   ? MatchKind::Hex
              : flags[1] == QLatin1Char('R') ? MatchKind::Regex
                                             : MatchKind::Text;
    r.reply = flags[2] == QLatin1Char('H') ? ReplyKind::Hex : ReplyKind::Text;
    // -1 is passed as ini::toInt's fallback, so a field that is not a number fails the range check
    // below.
    const int kind = ini::toInt(QStringView(restField).mid(a + 1, b - a - 1), -1);
    if (kind < checksum::None || kind >= checksum::KindCount)
        return fail("unknown checksum");
    r.checksumKind = kind;
    const int delay = ini::toInt(QStringView(restField).mid(b + 1, c - b - 1), -1);
    if (delay < 0 || delay > kMaxDelayMs)
        return fail("the delay is not a number of 0..60000 ms");
    r.delayMs = delay;
    r.response = ini::unescape(restField.mid(c + 1));
    return r;
}

QString ruleError(const Rule& rule, const sendencode::Encoder& encode)
{
    if (rule.pattern.isEmpty())
        return QStringLiteral("empty pattern");
    QString error;
    if (rule.match == MatchKind::Regex) {
        // Compiled with the same FindOptions that Matcher::setRules uses, so a rule that passes
        // here compiles the same way there.
        const TextMatcher m(rule.pattern, FindOptions{true, false, true, false});
        if (!m.valid())
            return m.error();
    } else if (!patternBytes(rule, encode, &error)) {
        return error.isEmpty() ? QStringLiteral("empty pattern") : error;
    }
    // Only a Hex reply is checked. replyBytes returns empty for invalid HEX, so a rule that passes
    // here sends its response.
    if (rule.reply == ReplyKind::Hex && !sendencode::isValidHexText(rule.response))
        return QStringLiteral("the reply is not HEX");
    return {};
}

QByteArray replyBytes(const Rule& rule, const sendencode::Encoder& encode)
{
    QByteArray out;
    if (rule.reply == ReplyKind::Hex) {
        if (!sendencode::isValidHexText(rule.response))
            return {};
        out = sendencode::hexTextToBytes(rule.response);
    } else {
        out = sendencode::textToBytes(rule.response, encode);
    }
    // As the send box adds it from its first byte to the end.
    if (rule.checksumKind > checksum::None && rule.checksumKind < checksum::KindCount) {
        const checksum::Range range = checksum::coveredRange(out.size(), QStringLiteral("1"), 0);
        if (range.valid)
            out = checksum::insertBeforeTail(out, checksum::compute(out.mid(range.first, range.count), rule.checksumKind), 0);
    }
    return out;
}

// ---- Matcher ----

void Matcher::setRules(const QList<Rule>& rules, const sendencode::Encoder& encode)
{
    // budget_ is reset so that time spent by the old rule set does not count against the new one.
    budget_.reset();
    std::vector<Active> next;
    for (int i = 0; i < rules.size(); ++i) {
        const Rule& r = rules[i];
        // Only rules that are on and error-free are compiled. This guarantees that patternBytes
        // below never returns an empty optional.
        if (!r.on || !ruleError(r, encode).isEmpty())
            continue;
        Active a;
        // rule is the index in the full list, off rules included, so hits, Guard counters and
        // switched-off reports refer to the caller's rows.
        a.rule = i;
        a.kind = r.match;
        a.pattern = r.pattern;
        if (r.match == MatchKind::Regex)
            a.regex = TextMatcher(r.pattern, FindOptions{true, false, true, false});
        else
            a.bytes = *patternBytes(r, encode, nullptr);
        a.resumeAt = streamEnd();
        // The same rule as before (same pattern, same place among the rules kept on)
        // keeps its place in the stream.
        for (const Active& old : active_) {
            if (old.kind == a.kind && old.pattern == a.pattern && old.bytes == a.bytes && old.rule == a.rule)
                a.resumeAt = old.resumeAt;
        }
        next.push_back(std::move(a));
    }
    active_ = std::move(next);
}

void Matcher::reset()
{
    // Positions keep counting from the current end instead of going back to zero, so resumeAt
    // values stay comparable with those set later.
    tailStart_ = streamEnd();
    tail_.clear();
    for (Active& a : active_)
        a.resumeAt = tailStart_;
}

QList<int> Matcher::feed(const QByteArray& chunk)
{
    struct Hit {
        qint64 end;
        int rule;
    };
    std::vector<Hit> hits;
    // An empty chunk changes no state and yields no hits.
    if (chunk.isEmpty())
        return {};
    const qint64 oldEnd = streamEnd();
    tail_ += chunk;
    std::vector<int> overrunning;
    for (Active& a : active_) {
        // Bytes before tailStart_ may already have been dropped, so the scan never starts before
        // the kept tail.
        qint64 from = std::max(a.resumeAt, tailStart_);
        if (a.kind == MatchKind::Regex) {
            const qint64 started = WorkBudget::threadNs();
            // Latin-1 maps each byte to one character, so m.start and m.length are byte offsets
            // from from.
            const QString text = QString::fromLatin1(tail_.constData() + (from - tailStart_), tail_.size() - (from - tailStart_));
            bool overrun = false;
            const QList<TextMatch> matches = a.regex.all(text, &overrun);
            // Every regex run is charged to budget_, even a run that found nothing.
            const int over = budget_.spend(a.rule, WorkBudget::threadNs() - started);
            if (over >= 0)
                overrunning.push_back(over);
            // A run that overran has its matches discarded. The rule is removed only after the
            // loop.
            if (overrun) {
                overrunning.push_back(a.rule);
                continue;
            }
            for (const TextMatch& m : matches) {
                a.resumeAt = from + m.start + m.length;
                hits.push_back({a.resumeAt, a.rule});
            }
        } else {
            // A match ends in the new bytes: it starts no earlier than a pattern's length
            // before them.
            from = std::max(from, oldEnd - a.bytes.size() + 1);
            qsizetype at = tail_.indexOf(a.bytes, from - tailStart_);
            while (at >= 0) {
                a.resumeAt = tailStart_ + at + a.bytes.size();
                hits.push_back({a.resumeAt, a.rule});
                // The search resumes after the match, so overlapping occurrences count once: "AA"
                // in "AAA" gives one hit.
                at = tail_.indexOf(a.bytes, at + a.bytes.size());
            }
        }
    }
    // Removing after the scan keeps the loop over active_ valid. A rule queued twice is erased the
    // first time and then skipped by the end check, so it is named once.
    for (int rule : overrunning) {
        const auto it = std::find_if(active_.begin(), active_.end(), [rule](const Active& a) { return a.rule == rule; });
        if (it == active_.end())
            continue;
        active_.erase(it);
        switchedOff_ << rule;
    }
    // A text or HEX pattern longer than the tail still needs its whole length kept.
    qsizetype keep = kTailBytes;
    for (const Active& a : active_)
        keep = std::max(keep, a.bytes.size());
    // For example, a 5000-byte tail with keep 4096 drops 904 bytes and moves tailStart_ by 904, so
    // stream positions stay absolute.
    if (tail_.size() > keep) {
        const qsizetype drop = tail_.size() - keep;
        tail_.remove(0, drop);
        tailStart_ += drop;
    }
    // Hits ending at the same position keep their order in active_, which follows the rules'
    // order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) { return x.end < y.end; });
    QList<int> out;
    out.reserve(qsizetype(hits.size()));
    for (const Hit& h : hits)
        out << h.rule;
    return out;
}

QList<int> Matcher::takeSwitchedOff()
{
    // The list is handed back and emptied, so each switched-off rule is reported once.
    return std::exchange(switchedOff_, {});
}

// ---- Guard ----

Guard::Verdict Guard::check(int rule, qint64 nowMs, bool afterReply)
{
    // A negative index is held back and never recorded.
    if (rule < 0)
        return HeldBack;
    if (fires_.size() <= size_t(rule))
        fires_.resize(size_t(rule) + 1);
    std::deque<Fired>& fired = fires_[size_t(rule)];
    // Fires 1000 ms old or older fall out: a fire at 0 no longer counts at 1000.
    while (!fired.empty() && nowMs - fired.front().at >= 1000)
        fired.pop_front();
    // Only fires are recorded; held-back matches are not. For example, with a limit of 10, the
    // 11th match within a second is not a Fire.
    if (fired.size() < size_t(limit_)) {
        fired.push_back({nowMs, afterReply});
        return Fire;
    }
    if (!afterReply)
        return HeldBack;
    const auto answered = std::count_if(fired.begin(), fired.end(), [](const Fired& f) { return f.afterReply; });
    // For example, if 5 of the 10 fires in the window followed a reply, 5*2 >= 10 gives Loop; 4 of
    // 10 gives HeldBack.
    return answered * 2 >= qint64(fired.size()) ? Loop : HeldBack;
}

} // namespace autoreply
