// The receive text decoder: a byte stream cut into any chunks gives the same text as the
// stream decoded whole, in GBK and in UTF-8, and never holds back more than the start of
// one character. Input: byte 0 bit 0 picks the encoding, bytes 0 and 1 seed where the
// stream is cut, the rest is the stream.
#include <QByteArray>
#include <QString>

#include "FuzzSupport.h"
#include "display/RxTextDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int encoding = (data[0] & 1) ? RxTextDecoder::UTF8 : RxTextDecoder::GBK;
    fuzz::Cuts cuts(std::uint32_t(data[0] >> 1) | std::uint32_t(data[1]) << 7);
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    RxTextDecoder whole(encoding);
    const QString expected = whole.decode(stream);

    RxTextDecoder chunked(encoding);
    QString text;
    qsizetype at = 0;
    while (at < stream.size()) {
        // Mostly short chunks, so that many characters are cut; now and then an empty one.
        const qsizetype length = qMin<qsizetype>(stream.size() - at, cuts.next(7) == 0 ? cuts.next(64) : cuts.next(5));
        text += chunked.decodeChunk(stream.mid(at, length));
        at += length;
        FUZZ_CHECK(chunked.pendingBytes().size() < 4);
    }
    // What is still held back at the end is what a whole decode ends with; a byte
    // received is never dropped.
    if (RxTextDecoder::incompleteTail(stream, encoding) > 0)
        FUZZ_CHECK(expected.endsWith(QChar(QChar::ReplacementCharacter)));
    text += chunked.decode(chunked.pendingBytes());
    if (text != expected) {
        std::fprintf(stderr, "stream %s\nwhole   %s\nchunked %s\n", stream.toHex(' ').constData(),
                     QByteArray::fromRawData(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2).toHex(' ').constData(),
                     QByteArray::fromRawData(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex(' ').constData());
    }
    FUZZ_CHECK(text == expected);
    return 0;
}
