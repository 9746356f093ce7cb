#include "display/RxTextDecoder.h"

#include "display/ByteRender.h"

#include <cstring>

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

void RxTextDecoder::appendChunk(QString& out, QByteArrayView bytes)
{
    if (!appendWellFormed(out, bytes))
        out += decodeChunk(displayFormBytes(bytes.toByteArray()));
}

namespace {

// The length of the UTF-8 character a byte starts, 0 for a byte that starts none.
int utf8Length(unsigned char b)
{
    if (b >= 0xC2 && b < 0xE0)
        return 2;
    if (b >= 0xE0 && b < 0xF0)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

// The code point of a whole character of `length` bytes, or -1 when it is not well
// formed (a byte that does not continue it, too long a form, a surrogate, past U+10FFFF)
// or is a byte order mark (which the general way drops at the start of a chunk).
char32_t utf8Point(const unsigned char* p, int length)
{
    char32_t c = p[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return char32_t(-1);
        c = (c << 6) | (p[k] & 0x3F);
    }
    static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || c == 0xFEFF)
        return char32_t(-1);
    return c;
}

char16_t* putPoint(char16_t* p, char32_t c)
{
    if (c < 0x10000) {
        *p++ = char16_t(c);
    } else {
        *p++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
        *p++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    return p;
}

} // namespace

// The one-pass form of appendChunk; false, with `out` and the bytes held back as they
// were, when the bytes need the general way (GBK characters, UTF-8 that is not well
// formed). The text form's changes concern ASCII bytes only, which are never part of a
// character of more bytes, so they are made on the way.
bool RxTextDecoder::appendWellFormed(QString& out, QByteArrayView bytes)
{
    const bool utf8 = encoding_ == UTF8;
    if (!pending_.isEmpty() && !utf8)
        return false;
    const qsizetype at = out.size();
    // At most two UTF-16 units per byte, and two for a held-back character completed.
    out.resize(at + 2 * bytes.size() + 2);
    char16_t* const start = reinterpret_cast<char16_t*>(out.data());
    char16_t* p = start + at;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    const auto fail = [&] {
        out.resize(at);
        return false;
    };
    if (!pending_.isEmpty()) {
        // Complete the character held back from the previous chunk.
        unsigned char whole[4];
        const qsizetype held = pending_.size();
        const int length = utf8Length(static_cast<unsigned char>(pending_[0]));
        if (length == 0 || held >= length)
            return fail();
        std::memcpy(whole, pending_.constData(), size_t(held));
        const qsizetype need = length - held;
        if (n < need) {
            for (qsizetype k = 0; k < n; ++k)
                if ((in[k] & 0xC0) != 0x80)
                    return fail();
            out.resize(at);
            pending_.append(bytes);
            return true;
        }
        std::memcpy(whole + held, in, size_t(need));
        const char32_t c = utf8Point(whole, length);
        if (c == char32_t(-1))
            return fail();
        p = putPoint(p, c);
        i = need;
    }
    qsizetype tail = n;  // where bytes to hold back start
    while (i < n) {
        const unsigned char b = in[i];
        if (b < 0x80) {
            if (b == '\0') {
                *p++ = u'\\';
                *p++ = u'0';
            } else if (b == '\n') {
                *p++ = u'\r';
                *p++ = u'\n';
            } else if (b != '\r') {
                *p++ = char16_t(b);
            }
            ++i;
            continue;
        }
        const int length = utf8 ? utf8Length(b) : 0;
        if (length == 0)
            return fail();
        if (i + length > n) {
            // A character cut by the chunk's end: held back when what came is its start.
            for (qsizetype k = i + 1; k < n; ++k)
                if ((in[k] & 0xC0) != 0x80)
                    return fail();
            tail = i;
            break;
        }
        const char32_t c = utf8Point(in + i, length);
        if (c == char32_t(-1))
            return fail();
        p = putPoint(p, c);
        i += length;
    }
    out.resize(p - start);
    if (tail < n)
        pending_ = bytes.sliced(tail).toByteArray();
    else if (!pending_.isEmpty())
        pending_.clear();
    return true;
}
