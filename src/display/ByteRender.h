#pragma once
// The two renderings of received (and echoed) bytes, and the packet header.
#include <QByteArray>
#include <QString>

class QTime;

// The upper-case hex digit of the low four bits of `v`: the one digit table of the program.
constexpr char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0x0F]; }

// Per byte two upper-case hex digits and one space: "41 0D 0A ". Empty in, empty out.
QString bytesToHexText(const QByteArray& bytes);
// The same, added to the end of `out`.
void appendHexText(QString& out, QByteArrayView bytes);

// The text form as bytes, before decoding: a zero byte becomes the two characters
// "\0", CR is dropped, LF becomes CR LF; every other byte stays as it is.
QByteArray displayFormBytes(const QByteArray& bytes);

// "\r\n[HH:MM:SS.mmm]IN←◆" (English) or "\r\n[HH:MM:SS.mmm]收←◆", put before the
// first chunk of a packet.
QString packetHeader(bool english, const QTime& time);
