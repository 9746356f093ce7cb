/*
 * Turns the fetched update page into items and version news. parsePage decodes the body and cuts
 * the text into items of caption and link. Decoding uses a UTF-8 mark if present, then the
 * Content-Type charset, and GB18030 otherwise. compareVersion compares dotted numeric versions
 * field by field, and newsFor turns items 5 and 6 into window text and a caption remark.
 * isWebAddress and linkLabelWidth give the link row its target check and label sizes.
 */
#include "update/updatepage.h"

#include <QStringDecoder>
#include <QUrl>

namespace update {

namespace {

// The charset parameter of a Content-Type value, lower case, without quotes.
QByteArray charsetOf(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = p.mid(eq + 1).trimmed();
        // Quoted values such as charset="UTF-8" lose their quotes.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

bool isChineseCharset(const QByteArray& name)
{
    return name == "gbk" || name == "gb2312" || name == "gb18030" || name == "cp936" || name == "x-gbk";
}

// A part of a version: decimal digits only, at least one.
bool isNumber(QStringView part)
{
    if (part.isEmpty())
        return false;
    for (QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Compares two digit strings by value, whatever their length.
int compareNumbers(QStringView a, QStringView b)
{
    // Leading zeros are dropped down to one digit, so "007" equals "7"; then the longer string is
    // larger, and equal lengths compare digit by digit.
    while (a.size() > 1 && a[0] == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b[0] == QLatin1Char('0'))
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

QString decodePage(const QByteArray& body, const QByteArray& contentType)
{
    static const QByteArray utf8Bom("\xEF\xBB\xBF");
    // A UTF-8 byte order mark overrides any declared charset and is not kept in the text.
    if (body.startsWith(utf8Bom)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        return utf8.decode(QByteArrayView(body).sliced(utf8Bom.size()));
    }
    const QByteArray charset = charsetOf(contentType);
    // GB18030 reads every GBK page and never fails on a four-byte character.
    QByteArray name = "GB18030";
    // The Chinese charset names all decode as GB18030; another declared name is tried as given and
    // falls back to GB18030 when the decoder does not know it.
    if (!charset.isEmpty() && !isChineseCharset(charset))
        name = charset;
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder("GB18030", QStringDecoder::Flag::Stateless);
    return decoder.decode(body);
}

Items readItems(const QString& page)
{
    QString r = page;
    // Pages with bare LF line ends become CRLF, so the cutting below can skip two characters after
    // each CR.
    if (!r.contains(QLatin1Char('\r')))
        r.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QLatin1String http("http");
    Items items;
    QStringView rest(r);
    for (Item& item : items) {
        const qsizetype cr = rest.indexOf(QLatin1Char('\r'));
        item.text = (cr < 0 ? rest : rest.left(cr)).toString();
        const qsizetype at = rest.indexOf(http);
        // With no "http" left anywhere, the link is empty and the rest moves on by one character.
        if (at < 0) {
            item.link.clear();
            rest = rest.mid(qMin<qsizetype>(1, rest.size()));
            continue;
        }
        const qsizetype end = rest.indexOf(QLatin1Char('\r'), at);
        if (end < 0) {
            item.link = rest.mid(at).toString();
            rest = QStringView();
            continue;
        }
        item.link = rest.mid(at, end - at).toString();
        rest = rest.mid(qMin(end + 2, rest.size()));
    }
    return items;
}

Items parsePage(const QByteArray& body, const QByteArray& contentType)
{
    return readItems(decodePage(body, contentType));
}

VersionOrder compareVersion(const QString& published, const QString& own)
{
    const QStringList mine = own.trimmed().split(QLatin1Char('.'));
    const QStringList theirs = published.trimmed().split(QLatin1Char('.'));
    // Any published field that is not all digits, an empty one included, makes the result
    // NotNewer.
    for (const QString& part : theirs)
        if (!isNumber(part))
            return VersionOrder::NotNewer;
    for (const QString& part : mine)
        if (!isNumber(part))
            return VersionOrder::NotNewer;   // cannot happen for our own version
    // Missing fields count as 0: "1.2" and "1.2.0" are Same, and "1.10" against "1.9" is Newer
    // because 10 has more digits.
    const qsizetype n = qMax(mine.size(), theirs.size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < n; ++i) {
        const int c = compareNumbers(i < theirs.size() ? theirs[i] : zero, i < mine.size() ? mine[i] : zero);
        if (c > 0)
            return VersionOrder::Newer;
        if (c < 0)
            return VersionOrder::NotNewer;
    }
    return VersionOrder::Same;
}

bool isWebAddress(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    // Only absolute http or https addresses with a host pass; file: addresses and relative text
    // fail.
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

int linkLabelWidth(const QString& caption)
{
    int columns = 0;
    for (const char32_t c : caption.toUcs4())
        columns += c < 0x80 ? 1 : 2;
    return 6 * (columns + 1);
}

News newsFor(const Items& items, const QString& ownVersion, bool english)
{
    const QString& version = items[5].text;
    const Item& note = items[6];
    News news;
    // Only Newer brings window text; Same and NotNewer set just the caption remark. The
    // non-English text ends a line after each ';' of the note.
    switch (compareVersion(version, ownVersion)) {
    case VersionOrder::Newer:
        if (english) {
            news.windowText = QStringLiteral("Find the Newest version:") + version + QStringLiteral("\r\n")
                              + note.text + QStringLiteral("\r\n") + note.link;
            news.captionRemark = QStringLiteral("(★Find the Newest version V") + version + QStringLiteral("★)");
        } else {
            QString lines = note.text;
            lines.replace(QLatin1Char(';'), QLatin1String(";\r\n"));
            news.windowText = QStringLiteral("发现最新版本:") + version + QStringLiteral("\r\n") + lines
                              + QStringLiteral("\r\n下载地址:\r\n") + note.link;
            news.captionRemark = QStringLiteral("(★有新版本V") + version + QStringLiteral("★)");
        }
        break;
    case VersionOrder::Same:
        news.captionRemark = english ? QStringLiteral("(Newest version)") : QStringLiteral("(最新版本)");
        break;
    case VersionOrder::NotNewer:
        news.captionRemark = english ? QStringLiteral("(Beyond version)") : QStringLiteral("(超前版本)");
        break;
    }
    return news;
}

} // namespace update
