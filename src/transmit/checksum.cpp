/*
 * Computes the checksums a sent frame can carry and places them in it. compute() picks the
 * algorithm by the Kind index and returns the bytes in frame order. coveredRange() turns the
 * 1-based start field and the tail length into the span of bytes covered. insertBeforeTail()
 * splices the result into the frame, and displayText() formats it for the last-checksum field.
 */
#include "transmit/checksum.h"

#include "display/ByteRender.h"

namespace checksum {

const QStringList& kindNames()
{
    static const QStringList names = {
        QStringLiteral("None"),  QStringLiteral("ModbusCRC16"), QStringLiteral("CCITT-CRC16"),
        QStringLiteral("CRC32"), QStringLiteral("0-ADD8"),      QStringLiteral("ADD8"),
        QStringLiteral("XOR8"),  QStringLiteral("ADD16"),
    };
    return names;
}

const std::array<quint32, 256>& buildCrc32Table()
{
    // A function-local static is built once, on first call, and shared after that, so crc32() pays
    // for the table only once.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

quint16 crc16Modbus(const char* data, qsizetype n)
{
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < n; ++i) {
        crc ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

quint16 crc16Xmodem(const char* data, qsizetype n)
{
    quint16 crc = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Each byte is moved into the high half so the top bit can be tested MSB-first, unlike the
        // reflected Modbus loop above.
        crc ^= quint16(quint8(data[i]) << 8);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

quint32 crc32(const char* data, qsizetype n)
{
    const auto& table = buildCrc32Table();
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < n; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    // The register starts at all ones and is inverted at the end, so empty data gives 0.
    return ~crc;
}

QByteArray compute(const QByteArray& data, int kind)
{
    const char* p = data.constData();
    const qsizetype n = data.size();
    // The sum is accumulated in 32 bits, so it cannot wrap before the 8-bit or 16-bit masking that
    // follows.
    auto sum = [&] {
        quint32 s = 0;
        for (qsizetype i = 0; i < n; ++i)
            s += quint8(p[i]);
        return s;
    };
    QByteArray out;
    switch (kind) {
    case ModbusCRC16:
    case CcittCRC16: {
        const quint16 crc = kind == ModbusCRC16 ? crc16Modbus(p, n) : crc16Xmodem(p, n);
        // Low byte first; for example, a CRC of 0x1234 goes out as 0x34 0x12.
        out.append(char(crc & 0xFF)).append(char(crc >> 8));
        break;
    }
    case CRC32: {
        const quint32 crc = crc32(p, n);
        for (int k = 0; k < 4; ++k)
            out.append(char((crc >> (8 * k)) & 0xFF));
        break;
    }
    case ZeroAdd8:
        // The two's complement of the sum's low byte, so the covered bytes plus this byte add up
        // to 0 mod 256. For example, bytes 01 02 give 0xFD, and a low byte of 0 gives 0 rather
        // than 256.
        out.append(char((256 - (sum() & 0xFF)) & 0xFF));
        break;
    case Add8:
        out.append(char(sum() & 0xFF));
        break;
    case Xor8: {
        quint8 x = 0;
        for (qsizetype i = 0; i < n; ++i)
            x ^= quint8(p[i]);
        out.append(char(x));
        break;
    }
    case Add16: {
        // High byte first, unlike the CRCs; a sum of 0x1234 goes out as 0x12 0x34.
        const quint32 s = sum() & 0xFFFF;
        out.append(char(s >> 8)).append(char(s & 0xFF));
        break;
    }
    default:
        break;
    }
    return out;
}

int startNumber(const QString& text)
{
    bool ok = false;
    // Surrounding blanks are ignored; "abc" gives 1, but "0" or "-2" are returned as they are and
    // make the range invalid.
    const int n = text.trimmed().toInt(&ok, 10);
    return ok ? n : 1;
}

Range coveredRange(qsizetype length, const QString& startText, int tail)
{
    Range r;
    // Example: length 10, start "3", tail 2 gives s = 2 and e = 8, so first = 2 and count = 6.
    const qsizetype s = qsizetype(startNumber(startText)) - 1;
    const qsizetype e = length - tail;
    // A start before byte 1, or a start at or past the tail, leaves valid false with count 0.
    if (s < 0 || e <= s)
        return r;
    r.first = s;
    r.count = e - s;
    r.valid = true;
    return r;
}

QByteArray insertBeforeTail(const QByteArray& frame, const QByteArray& chk, int tail)
{
    QByteArray out = frame;
    // The clamp keeps the insert inside the frame: a tail longer than the frame inserts at 0, and
    // a negative tail appends.
    const qsizetype at = qBound<qsizetype>(0, frame.size() - tail, frame.size());
    out.insert(at, chk);
    return out;
}

QString displayText(const QByteArray& chk, int kind)
{
    // The receive window's HEX form; CRC32 shows as one run of digits.
    QString s = bytesToHexText(chk);
    // Only the spaces are removed, so the CRC32 digits stay in byte order, low byte first.
    if (kind == CRC32)
        s.remove(QLatin1Char(' '));
    return s;
}

} // namespace checksum
