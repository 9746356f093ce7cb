#pragma once
// Checksums that can be inserted into a sent frame.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace checksum {

// Positions of the kinds in the checksum list; the item texts are the names users see.
enum Kind { None = 0, ModbusCRC16, CcittCRC16, CRC32, ZeroAdd8, Add8, Xor8, Add16, KindCount };
const QStringList& kindNames();

// The process-wide CRC-32 table (reflected polynomial 0xEDB88320), built on first use.
const std::array<quint32, 256>& buildCrc32Table();

quint16 crc16Modbus(const char* data, qsizetype n);
quint16 crc16Xmodem(const char* data, qsizetype n);
quint32 crc32(const char* data, qsizetype n);

// The checksum bytes of `kind` over all of `data`, in the order they go into the frame
// (CRCs low byte first, ADD16 high byte first). Empty for None or an unknown kind.
QByteArray compute(const QByteArray& data, int kind);

// The covered range of a frame of `length` bytes, counted from the 1-based start
// number `startText` (1 when not a number) up to the tail of `tail` bytes.
struct Range {
    qsizetype first = 0;
    qsizetype count = 0;
    bool valid = false;
};
Range coveredRange(qsizetype length, const QString& startText, int tail);

// The checksum inserted in front of the last `tail` bytes of `frame`.
QByteArray insertBeforeTail(const QByteArray& frame, const QByteArray& chk, int tail);

// How the checksum box shows the last result: hex bytes with a trailing space each,
// with no spaces at all for CRC32.
QString displayText(const QByteArray& chk, int kind);

// The start field's number: its integer value, 1 when it is not a number.
int startNumber(const QString& text);

} // namespace checksum
