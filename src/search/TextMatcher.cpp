#include "search/TextMatcher.h"

#include <algorithm>

#include <time.h>

namespace {

// Letters, digits and the underscore make up a word.
const QLatin1String kNotAfterWord("(?<![\\p{L}\\p{N}_])");
const QLatin1String kNotBeforeWord("(?![\\p{L}\\p{N}_])");
// Neighbouring hex digits would make the match part of another byte.
const QLatin1String kNotAfterHex("(?<![0-9A-Fa-f])");
const QLatin1String kNotBeforeHex("(?![0-9A-Fa-f])");

// Put in front of every pattern; the engine takes the last setting of a limit, so a
// pattern may not set its own (nor turn off the compiled form the limit was measured with).
const QString kLimitPrefix = QStringLiteral("(*LIMIT_MATCH=%1)").arg(TextMatcher::kMatchLimit);

// The pattern's leading "(*...)" settings that would lift the step limit, or empty.
QString liftsLimit(const QString& pattern)
{
    static const QRegularExpression leading(QStringLiteral("^(?:\\(\\*[A-Z0-9_=]*\\))*"));
    const QString settings = leading.match(pattern).captured(0);
    if (settings.contains(QLatin1String("(*LIMIT_MATCH")))
        return QStringLiteral("(*LIMIT_MATCH=...)");
    if (settings.contains(QLatin1String("(*NO_JIT)")))
        return QStringLiteral("(*NO_JIT)");
    return {};
}

// A match the engine gave up on (step limit) is not valid.
bool overran(const QRegularExpressionMatch& m)
{
    return !m.isValid();
}

// A match iterator ends the same way whether nothing more matched or the engine gave up
// (step limit); the search it would have made next, from after its last match, tells.
bool endedByLimit(const QRegularExpression& re, QStringView text, const std::optional<QRegularExpressionMatch>& last,
                  qsizetype from)
{
    qsizetype at = from;
    if (last)
        at = last->capturedLength() > 0 ? last->capturedEnd() : last->capturedStart() + 1;
    if (at > text.size())
        return false;
    return overran(re.match(text, at));
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

std::optional<QByteArray> TextMatcher::parseHexBytes(const QString& text, QString* error)
{
    QString digits;
    QString t = text;
    // "0x0D" and "0X0D" name a byte as well.
    t.replace(QLatin1String("0x"), QLatin1String(" "), Qt::CaseInsensitive);
    for (QChar c : t) {
        if (isHexDigit(c))
            digits += c;
        else if (!(c.isSpace() || c == u',' || c == u'-' || c == u':')) {
            if (error)
                *error = QStringLiteral("'%1' is not a hex digit").arg(c);
            return std::nullopt;
        }
    }
    // Groups of an odd length ("D 0A") are not bytes.
    for (const QString& group : t.split(QRegularExpression(QStringLiteral("[\\s,:-]+")), Qt::SkipEmptyParts)) {
        if (group.size() % 2) {
            if (error)
                *error = QStringLiteral("'%1' is not a whole number of bytes").arg(group);
            return std::nullopt;
        }
    }
    if (digits.isEmpty()) {
        if (error)
            error->clear();
        return std::nullopt;
    }
    return QByteArray::fromHex(digits.toLatin1());
}

TextMatcher::TextMatcher(const QString& pattern, const FindOptions& options)
{
    if (pattern.isEmpty())
        return;
    QString expression;
    QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
    if (options.hexBytes) {
        const std::optional<QByteArray> bytes = parseHexBytes(pattern, &error_);
        if (!bytes)
            return;
        // The HEX form is "41 0D 0A " with line breaks (and CR) anywhere between bytes.
        QStringList parts;
        for (char b : *bytes)
            parts << QString::fromLatin1(QByteArray(1, b).toHex().toUpper());
        expression = kNotAfterHex + parts.join(QLatin1String("[ \\r\\n]*")) + kNotBeforeHex;
        flags |= QRegularExpression::CaseInsensitiveOption;
    } else {
        if (options.regex) {
            const QString lifting = liftsLimit(pattern);
            if (!lifting.isEmpty()) {
                error_ = QStringLiteral("%1 is not allowed here: every pattern runs under a fixed step limit").arg(lifting);
                return;
            }
        }
        expression = options.regex ? pattern : QRegularExpression::escape(pattern);
        if (options.wholeWord)
            expression = kNotAfterWord + QLatin1String("(?:") + expression + QLatin1String(")") + kNotBeforeWord;
        if (!options.matchCase)
            flags |= QRegularExpression::CaseInsensitiveOption;
    }
    re_ = QRegularExpression(kLimitPrefix + expression, flags);
    if (!re_.isValid()) {
        // The offset counts in the user's pattern, not in what was wrapped around it.
        qsizetype offset = re_.patternErrorOffset() - kLimitPrefix.size();
        if (options.wholeWord)
            offset -= kNotAfterWord.size() + 3;
        error_ = QStringLiteral("%1 (at %2)").arg(re_.errorString()).arg(std::max<qsizetype>(0, offset));
        return;
    }
    re_.optimize();
    valid_ = true;
}

TextMatch TextMatcher::find(QStringView text, qsizetype from, bool backward, bool* overrun) const
{
    if (overrun)
        *overrun = false;
    if (!valid_)
        return {};
    if (!backward) {
        from = std::clamp<qsizetype>(from, 0, text.size());
        QRegularExpressionMatchIterator it = re_.globalMatch(text, from);
        std::optional<QRegularExpressionMatch> last;
        while (it.hasNext()) {
            last = it.next();
            if (last->capturedLength() > 0)
                return {last->capturedStart(), last->capturedLength()};
        }
        if (overrun)
            *overrun = endedByLimit(re_, text, last, from);
        return {};
    }
    // No search runs backwards: look at ever larger stretches before `from`, so a match
    // near the position costs little even in a long text.
    from = std::clamp<qsizetype>(from, 0, text.size());
    for (qsizetype span = 4096;; span *= 2) {
        const qsizetype lo = std::max<qsizetype>(0, from - span);
        TextMatch last;
        QRegularExpressionMatchIterator it = re_.globalMatch(text, lo);
        std::optional<QRegularExpressionMatch> previous;
        bool passed = false;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedStart() >= from) {
                passed = true;
                break;
            }
            if (m.capturedLength() > 0)
                last = {m.capturedStart(), m.capturedLength()};
            previous = m;
        }
        if (overrun && !passed && endedByLimit(re_, text, previous, lo)) {
            *overrun = true;
            return {};
        }
        if (last.found() || lo == 0)
            return last;
    }
}

TextMatch TextMatcher::findWrapping(QStringView text, qsizetype from, bool backward, bool* overrun) const
{
    TextMatch m = find(text, from, backward, overrun);
    if (!m.found() && !(overrun && *overrun))
        m = find(text, backward ? text.size() : 0, backward, overrun);
    return m;
}

QList<TextMatch> TextMatcher::all(QStringView text, bool* overrun) const
{
    if (overrun)
        *overrun = false;
    QList<TextMatch> out;
    if (!valid_)
        return out;
    QRegularExpressionMatchIterator it = re_.globalMatch(text);
    std::optional<QRegularExpressionMatch> last;
    while (it.hasNext()) {
        last = it.next();
        if (last->capturedLength() > 0)
            out.append({last->capturedStart(), last->capturedLength()});
    }
    if (overrun)
        *overrun = endedByLimit(re_, text, last, 0);
    return out;
}

// ---- WorkBudget ----

qint64 WorkBudget::threadNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int WorkBudget::spend(int rule, qint64 ns)
{
    if (rule < 0)
        return -1;
    if (!stretch_.isValid() || stretch_.nsecsElapsed() >= stretchNs_) {
        stretch_.start();
        reset();
    }
    if (spent_.size() <= size_t(rule))
        spent_.resize(size_t(rule) + 1, 0);
    spent_[size_t(rule)] += ns;
    total_ += ns;
    if (total_ <= budgetNs_)
        return -1;
    const auto most = std::max_element(spent_.begin(), spent_.end());
    const int worst = int(most - spent_.begin());
    // The rule switched off no longer counts against the others.
    total_ -= *most;
    *most = 0;
    return worst;
}

// ---- Highlighter ----

void Highlighter::setRules(const QList<HighlightRule>& rules)
{
    rules_ = rules;
    active_.clear();
    errors_.clear();
    off_ = QList<bool>(rules.size(), false);
    budget_.reset();
    for (int i = 0; i < rules.size(); ++i) {
        const HighlightRule& r = rules[i];
        FindOptions o;
        o.regex = r.regex;
        o.matchCase = r.regex;   // a regular expression says itself whether case matters: (?i)
        TextMatcher m(r.pattern, o);
        errors_ << m.error();
        if (m.valid())
            active_.push_back({i, m, r.colour});
    }
}

void Highlighter::switchOff(int rule) const
{
    const auto it = std::find_if(active_.begin(), active_.end(), [rule](const Active& a) { return a.rule == rule; });
    if (it == active_.end())
        return;
    active_.erase(it);
    off_[rule] = true;
    if (onSwitchedOff)
        onSwitchedOff(rule);
}

QList<ColourRun> Highlighter::runs(QStringView text) const
{
    QList<ColourRun> out;
    if (active_.empty() || text.isEmpty())
        return out;
    // Which rule colours each character: the first rule that matches it.
    QList<ColourRun> all;
    std::vector<int> overrunning;
    for (const Active& a : active_) {
        const qint64 started = WorkBudget::threadNs();
        bool overrun = false;
        const QList<TextMatch> matches = a.matcher.all(text, &overrun);
        const int over = budget_.spend(a.rule, WorkBudget::threadNs() - started);
        if (overrun) {
            overrunning.push_back(a.rule);
            continue;
        }
        if (over >= 0)
            overrunning.push_back(over);
        for (const TextMatch& m : matches)
            all.append({m.start, m.length, a.colour});
    }
    // Switched off after the loop: the list of active rules changes.
    for (int rule : overrunning)
        switchOff(rule);
    if (all.isEmpty())
        return out;
    if (active_.size() <= 1 && overrunning.empty())
        return all;
    std::vector<int> owner(size_t(text.size()), -1);
    for (int i = 0; i < all.size(); ++i)
        for (qsizetype k = all[i].start; k < all[i].start + all[i].length; ++k)
            if (owner[size_t(k)] < 0)
                owner[size_t(k)] = i;
    for (qsizetype k = 0; k < text.size();) {
        const int o = owner[size_t(k)];
        qsizetype e = k + 1;
        while (e < text.size() && owner[size_t(e)] >= 0 && o >= 0 && all[owner[size_t(e)]].colour == all[o].colour)
            ++e;
        if (o >= 0)
            out.append({k, e - k, all[o].colour});
        k = e;
    }
    return out;
}
