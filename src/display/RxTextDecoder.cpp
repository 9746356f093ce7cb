#include "display/RxTextDecoder.h"

RxTextDecoder::RxTextDecoder(int encoding)
    : encoding_(encoding == GBK ? GBK : UTF8),
      gbkDecoder_("GBK", QStringDecoder::Flag::Stateless),
      gbkEncoder_("GBK", QStringEncoder::Flag::Stateless)
{
}

void RxTextDecoder::setEncoding(int encoding)
{
    if (encoding == GBK || encoding == UTF8)
        encoding_ = encoding;
}

// GBK as the decoder reads it: 0x81..0xFE start a pair whose second byte is 0x40..0x7E or
// 0x80..0xFE. 0x80 (the euro sign) and 0xFF stand alone; a lead byte followed by any
// other byte is one bad character and the next byte is read afresh.
static bool isGbkLead(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

static bool isGbkTrail(unsigned char b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

static bool isAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

QString RxTextDecoder::decode(const QByteArray& bytes) const
{
    if (bytes.isEmpty())
        return QString();
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    if (encoding_ == UTF8 || !gbkDecoder_.isValid())
        return QString::fromUtf8(bytes);
    // The GBK decoder drops a lead byte that ends the bytes; it is a byte received all
    // the same, so it shows as U+FFFD like any other bad character.
    if (incompleteTail(bytes, GBK) > 0)
        return gbkDecoder_.decode(QByteArrayView(bytes).chopped(1)) + QChar(QChar::ReplacementCharacter);
    return gbkDecoder_.decode(bytes);
}

QByteArray RxTextDecoder::encode(const QString& text) const
{
    if (encoding_ == UTF8 || !gbkEncoder_.isValid())
        return text.toUtf8();
    return gbkEncoder_.encode(text);
}

QString RxTextDecoder::name() const
{
    return encoding_ == GBK ? QStringLiteral("GBK") : QStringLiteral("UTF-8");
}

qsizetype RxTextDecoder::firstUnencodable(const QString& text) const
{
    const bool gbk = encoding_ == GBK && gbkEncoder_.isValid();
    // A character survives the trip through the encoding and back exactly when the
    // encoding has it; the encoder itself quietly puts "?" in place of the others.
    if (gbk && decode(encode(text)) == text)
        return -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80)
            continue;
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        else if (c.isSurrogate())
            return i;  // half a pair: no encoding has it
        if (gbk) {
            const QString one = text.mid(i, length);
            if (gbkDecoder_.decode(gbkEncoder_.encode(one)) != one)
                return i;
        }
        i += length - 1;
    }
    return -1;
}

int RxTextDecoder::incompleteTail(const QByteArray& bytes, int encoding)
{
    const qsizetype n = bytes.size();
    if (n == 0 || static_cast<unsigned char>(bytes[n - 1]) < 0x80)
        return 0;
    if (encoding == GBK) {
        // The walk reads pairs exactly as the decoder does; where the two disagree, text
        // cut at a chunk's end comes out different from the same bytes received whole.
        qsizetype i = 0;
        while (i < n) {
            if (!isGbkLead(static_cast<unsigned char>(bytes[i]))) {
                ++i;
                continue;
            }
            if (i + 1 == n)
                return 1;
            i += isGbkTrail(static_cast<unsigned char>(bytes[i + 1])) ? 2 : 1;
        }
        return 0;
    }
    // UTF-8: find the lead byte of the last sequence (at most 3 continuation bytes back).
    qsizetype lead = n - 1;
    while (lead > 0 && n - lead < 4 && (static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0x80)
        --lead;
    const auto b = static_cast<unsigned char>(bytes[lead]);
    int length;
    if (b >= 0xF0 && b <= 0xF4)
        length = 4;
    else if (b >= 0xE0 && b < 0xF0)
        length = 3;
    else if (b >= 0xC2 && b < 0xE0)
        length = 2;
    else
        return 0; // not a lead byte: stray bytes, decoded as they are
    const qsizetype have = n - lead;
    return have < length ? static_cast<int>(have) : 0;
}

QString RxTextDecoder::decodeChunk(const QByteArray& textForm)
{
    QByteArray bytes = pending_.isEmpty() ? textForm : pending_ + textForm;
    pending_.clear();
    const int tail = incompleteTail(bytes, encoding_);
    if (tail > 0) {
        pending_ = bytes.right(tail);
        bytes.chop(tail);
    }
    return decode(bytes);
}

void RxTextDecoder::skipChunk(const QByteArray& textForm)
{
    const QByteArray bytes = pending_.isEmpty() ? textForm : pending_ + textForm;
    pending_ = bytes.right(incompleteTail(bytes, encoding_));
}
