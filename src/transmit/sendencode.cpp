/*
 * Converts send text to bytes. Hex digit pairs become bytes and bytes become digit pairs. Hex text
 * is checked, then paired into bytes. Typed text is split into runs of literal characters, each
 * run passed to the caller's encoder, with escape sequences written as single raw bytes between
 * the runs. Both hexToByte overloads share the digit reading in digitValue.
 */
#include "transmit/sendencode.h"

#include "display/ByteRender.h"

namespace {

// Any code above 0x60 is folded down by 0x20, so 'a'..'f' read as 'A'..'F'; anything still outside
// 0-9 and A-F gives 0, e.g. 'G' or '$'.
int digitValue(char32_t c)
{
    if (c > 0x60)
        c -= 0x20;  // lower to upper case, the way the digit table is read
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return 0;
}

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\r' || c == u'\n';
}

} // namespace

quint8 hexToByte(QChar hi, QChar lo)
{
    // Example: hi 'a' and lo 'F' give 10 * 16 + 15 = 175, that is 0xAF; hi 'G' and lo '1' give 0 *
    // 16 + 1 = 1.
    return quint8((digitValue(hi.unicode()) * 16 + digitValue(lo.unicode())) & 0xFF);
}

quint8 hexToByte(char hi, char lo)
{
    // The cast to unsigned char keeps bytes above 0x7F from turning negative before the digit
    // lookup.
    return quint8((digitValue(static_cast<unsigned char>(hi)) * 16 + digitValue(static_cast<unsigned char>(lo))) & 0xFF);
}

QString byteToHex(quint8 b)
{
    const QChar pair[2] = {QLatin1Char(hexDigit(b >> 4)), QLatin1Char(hexDigit(b))};
    return QString(pair, 2);
}

namespace sendencode {

bool isValidHexText(const QString& text, int* badIndex)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')
                        || isSeparator(c);
        if (!ok) {
            if (badIndex)
                *badIndex = i;
            return false;
        }
    }
    return true;
}

QByteArray hexTextToBytes(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() / 2);
    const int n = text.size();
    int i = 0;
    // Example: "4 1\r\n42" pairs 4 with 1 across the space, then 4 with 2, giving 0x41 0x42; "414"
    // gives 0x41 and loses the last 4.
    for (;;) {
        while (i < n && isSeparator(text.at(i)))
            ++i;
        if (i >= n)
            break;
        const QChar hi = text.at(i++);
        while (i < n && isSeparator(text.at(i)))
            ++i;
        if (i >= n)
            break;  // a digit without its partner is dropped
        const QChar lo = text.at(i++);
        out.append(char(hexToByte(hi, lo)));
    }
    return out;
}

QByteArray textToBytes(const QString& text, const Encoder& encode)
{
    QByteArray out;
    out.reserve(text.size());
    const int n = text.size();
    int runStart = 0;  // first literal character not yet encoded
    // Encodes the pending literal run [runStart, end) in one call, so the encoder sees whole runs
    // rather than single characters.
    auto flush = [&](int end) {
        if (end > runStart)
            out.append(encode(text.mid(runStart, end - runStart)));
    };
    int i = 0;
    // Example: "hi\r\n" encodes "hi", then appends 0x0D and 0x0A directly without the encoder;
    // "\q" is stepped over by two and stays in the literal run, so the encoder gets both the
    // backslash and the q.
    while (i < n) {
        if (text.at(i) != u'\\' || i + 1 >= n) {
            ++i;  // literal, or a backslash that ends the text
            continue;
        }
        int value = -1;
        int length = 2;
        switch (text.at(i + 1).unicode()) {
        case u'0': value = 0x00; break;
        case u'\\': value = 0x5C; break;
        case u'a': value = 0x07; break;
        case u'b': value = 0x08; break;
        case u'f': value = 0x0C; break;
        case u'n': value = 0x0A; break;
        case u'r': value = 0x0D; break;
        case u't': value = 0x09; break;
        case u'v': value = 0x0B; break;
        case u'x':
            // \x needs positions i+2 and i+3; with "ab\x4" (n = 5, i = 2) position 5 is past the
            // end, so only "ab" is encoded.
            if (i + 3 >= n) {
                // fewer than two characters left: the escape and its digits are dropped
                flush(i);
                return out;
            }
            value = hexToByte(text.at(i + 2), text.at(i + 3));
            length = 4;
            break;
        default:
            break;
        }
        if (value < 0) {
            i += 2;  // unknown escape: both characters stay literal
            continue;
        }
        flush(i);
        out.append(char(value));
        i += length;
        // The next literal run begins after the escape's two or four characters.
        runStart = i;
    }
    flush(n);
    return out;
}

} // namespace sendencode
