#pragma once
// Turning a send string into bytes: HEX text, text with backslash escapes, and the
// two small digit helpers that the file preview and the Intel HEX reader share.
#include <QByteArray>
#include <QChar>
#include <QString>

#include <functional>

// Two hex digit characters to one byte. Lower-case digits count as upper-case; a
// character that is not a hex digit counts as 0.
quint8 hexToByte(QChar hi, QChar lo);
quint8 hexToByte(char hi, char lo);
// One byte to two upper-case hex digits, high nibble first.
QString byteToHex(quint8 b);

namespace sendencode {

// True when every character is a hex digit, a space, CR or LF. On false, badIndex
// (when given) receives the position of the first other character.
bool isValidHexText(const QString& text, int* badIndex = nullptr);

// Pairs the hex digits of an already validated text into bytes. Spaces, CR and LF are
// skipped anywhere, even between the two digits of one byte; an odd last digit is dropped.
QByteArray hexTextToBytes(const QString& text);

// Turns typed text into bytes: literal characters go through `encode` (the window's
// text encoding), the escapes \0 \\ \a \b \f \n \r \t \v and \xHH give their byte.
// An incomplete \x at the end is dropped; an unknown escape and a trailing backslash
// stay as typed. Escapes are read on characters, not on encoded bytes, so a GBK
// character whose second byte is 0x5C is never taken for a backslash.
using Encoder = std::function<QByteArray(const QString&)>;
QByteArray textToBytes(const QString& text, const Encoder& encode);

} // namespace sendencode
