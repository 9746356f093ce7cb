// The send-string encoder on any typed text: HEX validation and pairing, text with
// escapes in both text encodings. Input: a first byte that says how the rest becomes
// text (bit 0 clear: UTF-8, set: raw UTF-16 units, so lone surrogates get typed too).
#include <QString>

#include "FuzzSupport.h"
#include "display/RxTextDecoder.h"
#include "transmit/sendencode.h"

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\r' || c == u'\n';
}

QString textOf(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return QString();
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const qsizetype restSize = qsizetype(size - 1);
    if ((data[0] & 1) == 0)
        return QString::fromUtf8(rest, restSize);
    QString text(restSize / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(std::uint8_t(rest[2 * i]) | std::uint8_t(rest[2 * i + 1]) << 8));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = textOf(data, size);

    // Validation names the first character that is neither a digit nor a separator.
    int bad = -1;
    const bool valid = sendencode::isValidHexText(text, &bad);
    qsizetype digits = 0;
    qsizetype firstOther = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isHexDigit(text[i]))
            ++digits;
        else if (!isSeparator(text[i]) && firstOther < 0)
            firstOther = i;
    }
    FUZZ_CHECK(valid == (firstOther < 0));
    if (!valid)
        FUZZ_CHECK(bad == firstOther);
    else
        // Every pair of digits is one byte; an odd last digit is dropped.
        FUZZ_CHECK(sendencode::hexTextToBytes(text).size() == digits / 2);

    const RxTextDecoder encodings[] = {RxTextDecoder(RxTextDecoder::GBK), RxTextDecoder(RxTextDecoder::UTF8)};
    for (const RxTextDecoder& encoding : encodings) {
        const sendencode::Encoder encode = [&](const QString& s) { return encoding.encode(s); };
        const QByteArray bytes = sendencode::textToBytes(text, encode);
        // An escape never gives more bytes than its characters; a literal character at
        // most four.
        FUZZ_CHECK(bytes.size() <= 4 * text.size());
        if (!text.contains(u'\\'))
            FUZZ_CHECK(bytes == encoding.encode(text));
        // A text that is all escapes of known bytes gives exactly those bytes.
        const QString escaped = QStringLiteral("\\x41\\n") + text;
        FUZZ_CHECK(sendencode::textToBytes(escaped, encode).startsWith("A\n"));
    }
    return 0;
}
