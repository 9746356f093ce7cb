#pragma once
// Received bytes to text through the chosen encoding (GBK or UTF-8), and typed text
// back to bytes. Received chunks may end in the middle of a character: decodeChunk
// holds such a tail back and puts it before the next chunk, so the character appears
// once, whole.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

class RxTextDecoder {
public:
    enum Encoding { GBK = 0, UTF8 = 1 };

    explicit RxTextDecoder(int encoding = UTF8);
    RxTextDecoder(const RxTextDecoder&) = delete;
    RxTextDecoder& operator=(const RxTextDecoder&) = delete;

    int encoding() const { return encoding_; }
    // Unknown values are ignored. Bytes held back stay held back.
    void setEncoding(int encoding);

    // Decodes one chunk of text-form bytes (displayFormBytes): the bytes held back from
    // the previous chunk go first; an incomplete character at the end is held back.
    QString decodeChunk(const QByteArray& textForm);
    // decodeChunk(displayFormBytes(bytes)) added to the end of `out`. ASCII, and in UTF-8
    // well-formed characters, are turned into text in one pass without copies.
    void appendChunk(QString& out, QByteArrayView bytes);
    // What decodeChunk does to the bytes held back, without making the text.
    void skipChunk(const QByteArray& textForm);
    bool hasPending() const { return !pending_.isEmpty(); }
    const QByteArray& pendingBytes() const { return pending_; }
    void clearPending() { pending_.clear(); }

    // Stateless conversions; an incomplete character at the end becomes U+FFFD.
    QString decode(const QByteArray& bytes) const;
    QByteArray encode(const QString& text) const;
    // Position of the first character of `text` the encoding cannot express (an encoder
    // would put "?" in its place), or -1 when every character can be sent as typed.
    qsizetype firstUnencodable(const QString& text) const;
    // The encoding's name as the Display menu shows it: "GBK" or "UTF-8".
    QString name() const;

    // Number of bytes at the end of `bytes` that start a character whose rest has not
    // arrived (0 when the last character is complete). GBK: walking from the first
    // byte, 0x81..0xFE followed by 0x40..0x7E or 0x80..0xFE is one character, every
    // other byte one of its own, so a lead byte that ends the bytes is held back.
    // UTF-8: a lead byte whose continuation bytes are missing.
    static int incompleteTail(const QByteArray& bytes, int encoding);

private:
    bool appendWellFormed(QString& out, QByteArrayView bytes);

    int encoding_;
    QByteArray pending_;
    mutable QStringDecoder gbkDecoder_;
    mutable QStringEncoder gbkEncoder_;
};
