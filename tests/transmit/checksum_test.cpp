// Checksums: the published check values, the frame range rules, and a cross-check of
// every kind against independent code (Python's zlib and binascii) on random data.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "transmit/checksum.h"

using namespace checksum;

// Each kind runs on the ASCII digits 1 to 9, whose byte sum is 0x31+…+0x39 = 477 = 0x1DD: Add16
// keeps 01 DD, Add8 keeps DD, and ZeroAdd8 is the negation mod 256, 512 − 477 = 35 = 0x23.
TEST(Checksum, CheckValuesOf123456789)
{
    const QByteArray data("123456789");
    // hex is the raw checksum in frame order, and shown is what displayText makes of it: a space
    // after each byte for the 8- and 16-bit kinds, none for CRC32.
    struct Case {
        int kind;
        const char* hex;
        const char* shown;
    } cases[] = {
        {ModbusCRC16, "374b", "37 4B "},
        {CcittCRC16, "c331", "C3 31 "},
        {CRC32, "2639f4cb", "2639F4CB"},
        {ZeroAdd8, "23", "23 "},
        {Add8, "dd", "DD "},
        {Xor8, "31", "31 "},
        {Add16, "01dd", "01 DD "},
        {None, "", ""},
        {8, "", ""},
        {-1, "", ""},
    };
    // None and the out-of-range kinds 8 and -1 must give no bytes and no display text.
    for (const auto& c : cases) {
        const QByteArray chk = compute(data, c.kind);
        EXPECT_EQ(chk.toHex(), QByteArray(c.hex)) << c.kind;
        EXPECT_EQ(displayText(chk, c.kind), QString::fromLatin1(c.shown)) << c.kind;
    }
    // The Modbus CRC goes into the frame low byte first.
    EXPECT_EQ(compute(QByteArray::fromHex("010300000001"), ModbusCRC16).toHex(), QByteArray("840a"));
    // kindNames is indexed by kind, so it holds one entry for each value below KindCount.
    EXPECT_EQ(kindNames().size(), int(KindCount));
    EXPECT_EQ(kindNames().at(CcittCRC16), QStringLiteral("CCITT-CRC16"));
}

TEST(Checksum, Crc32TableMatchesTheReflectedPolynomial)
{
    // t[128] is the reflected polynomial itself and t[1] is 1 run through the eight shift steps,
    // so together they pin the polynomial and the reflected bit order.
    const auto& t = buildCrc32Table();
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[1], 0x77073096u);
    EXPECT_EQ(t[128], 0xEDB88320u);
    EXPECT_EQ(t[255], 0x2D02EF8Du);
    EXPECT_EQ(&t, &buildCrc32Table());  // built once, kept
}

TEST(Checksum, CoveredRangeAndInsertion)
{
    struct Case {
        qsizetype length;
        const char* start;
        int tail;
        bool valid;
        qsizetype first, count;
    } cases[] = {
        {10, "1", 0, true, 0, 10},
        {10, "3", 1, true, 2, 7},
        {10, "abc", 0, true, 0, 10},   // not a number counts as 1
        {10, "", 2, true, 0, 8},
        {10, " 2 ", 0, true, 1, 9},
        {10, "10", 0, true, 9, 1},
        {10, "11", 0, false, 0, 0},    // start beyond the data
        {10, "0", 0, false, 0, 0},
        {10, "-2", 0, false, 0, 0},
        {3, "1", 4, false, 0, 0},      // tail longer than the data
        {3, "1", 3, false, 0, 0},
        {0, "1", 0, false, 0, 0},
    };
    // The start text is trimmed, and a non-number or empty text counts as 1. A start of 0 or below
    // is invalid, and so is a count of zero or less.
    for (const auto& c : cases) {
        const Range r = coveredRange(c.length, QString::fromLatin1(c.start), c.tail);
        EXPECT_EQ(r.valid, c.valid) << c.length << " " << c.start << " " << c.tail;
        if (c.valid) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.count, c.count);
        }
    }
    // Start 3 and tail 1 cover 06 FF 00 30 88 99 AB. Their XOR is 0x73, which goes in front of the
    // last byte EE.
    const QByteArray frame = QByteArray::fromHex("aa5506ff00308899abee");
    const Range r = coveredRange(frame.size(), QStringLiteral("3"), 1);
    const QByteArray chk = compute(frame.mid(r.first, r.count), Xor8);
    EXPECT_EQ(insertBeforeTail(frame, chk, 1).toHex(), QByteArray("aa5506ff00308899ab73ee"));
    // A tail of 2 keeps a trailing CR LF last, and a tail of 0 appends the checksum at the end.
    EXPECT_EQ(insertBeforeTail(QByteArray("ab\r\n"), "X", 2), QByteArray("abX\r\n"));
    EXPECT_EQ(insertBeforeTail(QByteArray("ab"), "XY", 0), QByteArray("abXY"));
}

// Every kind against Python's own implementations on random data of many lengths.
TEST(Checksum, AgreesWithIndependentImplementations)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed for the cross-check";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A fixed seed gives the same samples on each run, so a mismatch can be reproduced.
    QRandomGenerator rng(20240611);
    QList<QByteArray> samples;
    for (int len : {1, 2, 3, 7, 8, 9, 31, 64, 255, 256, 257, 1000, 4096, 65537}) {
        for (int rep = 0; rep < 3; ++rep) {
            QByteArray b(len, Qt::Uninitialized);
            for (auto& c : b)
                c = char(rng.bounded(256));
            samples << b;
        }
    }
    // 300 bytes of 0xFF sum to 76500, past 65535, so Add16 must wrap to 76500 − 65536 = 10964.
    samples << QByteArray(300, char(0xFF)) << QByteArray(300, char(0x00));

    QFile in(dir.filePath(QStringLiteral("samples.txt")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    // One hex line per sample stops a newline byte from splitting a sample when Python reads the
    // file line by line.
    for (const auto& s : samples)
        in.write(s.toHex() + '\n');
    in.close();

    // Table-driven CRC-16/MODBUS written apart from ours; CRC-16/XMODEM is
    // binascii.crc_hqx with initial value 0; CRC-32 is zlib's.
    const QString script = QStringLiteral(R"PY(
import sys, zlib, binascii
tab = []
for i in range(256):
    c = i
    for _ in range(8):
        c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    tab.append(c)
def modbus(b):
    crc = 0xFFFF
    for x in b:
        crc = (crc >> 8) ^ tab[(crc ^ x) & 0xFF]
    return crc
for line in open(sys.argv[1]):
    b = bytes.fromhex(line.strip())
    m = modbus(b); x = binascii.crc_hqx(b, 0); c = zlib.crc32(b)
    s = sum(b); r = 0
    for v in b: r ^= v
    out = bytes([m & 0xFF, m >> 8]).hex(), bytes([x & 0xFF, x >> 8]).hex(), c.to_bytes(4, 'little').hex(), \
          bytes([(-s) % 256]).hex(), bytes([s % 256]).hex(), bytes([r]).hex(), (s % 65536).to_bytes(2, 'big').hex()
    print(' '.join(out))
)PY");
    QProcess py;
    py.start(python, {QStringLiteral("-c"), script, in.fileName()});
    // A hang or a nonzero exit stops the test, and Python's stderr is shown.
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    // trimmed drops the last newline, so the split gives exactly one line per sample.
    const QList<QByteArray> lines = py.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), samples.size());
    for (int i = 0; i < samples.size(); ++i) {
        const QList<QByteArray> expected = lines[i].split(' ');
        ASSERT_EQ(expected.size(), 7);
        // Python prints its seven columns in kind order. expected[kind - 1] therefore needs the
        // kinds to be consecutive, running from ModbusCRC16 = 1 to Add16.
        for (int kind = ModbusCRC16; kind <= Add16; ++kind)
            EXPECT_EQ(compute(samples[i], kind).toHex(), expected[kind - 1])
                << "kind " << kind << " length " << samples[i].size();
    }
}
