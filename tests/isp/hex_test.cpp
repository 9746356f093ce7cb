// The Intel HEX loader, without a window.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "isp/HexImage.h"

using namespace isp;

namespace {

// One record with its correct checksum, "\r\n" ended.
std::string record(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    // The checksum starts from the count, both address bytes and the type, and adds each data byte
    // modulo 256. The final byte is its two's complement, so all bytes of a record sum to 0. For
    // example, the end record gives 00+00+00+01 = 01, then -01 = FF, which yields ":00000001FF".
    std::uint8_t sum = std::uint8_t(data.size()) + std::uint8_t(address >> 8) + std::uint8_t(address) + type;
    char buf[16];
    std::string s = ":";
    // Eight hex digits plus the terminator fit in the 16-byte buffer. The per-byte and checksum
    // writes need at most four characters plus the terminator.
    std::snprintf(buf, sizeof buf, "%02X%04X%02X", unsigned(data.size()), unsigned(address), unsigned(type));
    s += buf;
    for (std::uint8_t b : data) {
        std::snprintf(buf, sizeof buf, "%02X", unsigned(b));
        s += buf;
        sum = std::uint8_t(sum + b);
    }
    std::snprintf(buf, sizeof buf, "%02X\r\n", unsigned(std::uint8_t(-sum)));
    return s + buf;
}

// A type 04 record carries the upper 16 bits of the address, big-endian. For example, ela(0x0800)
// sets the base 0x08000000, and ela(0x0820) puts data at 0x08200000.
std::string ela(std::uint16_t upper) { return record(0x04, 0, {std::uint8_t(upper >> 8), std::uint8_t(upper)}); }
// A type 02 record's segment is multiplied by 16, so esa(0x0800) places data at 0x8000.
std::string esa(std::uint16_t segment) { return record(0x02, 0, {std::uint8_t(segment >> 8), std::uint8_t(segment)}); }
std::string eof() { return ":00000001FF\r\n"; }

} // namespace

// STM32 image offsets count from the flash base. Under ela(0x0800), data at record address 0 is
// offset 0, and the image holds just those two bytes.
TEST(HexLoader, Stm32ExtendedLinearAddressGivesOffsetZero)
{
    const HexResult r = parseHexImage(ela(0x0800) + record(0, 0, {1, 2}) + eof(), HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.length, 2u);
    EXPECT_EQ(r.image.bytes, (std::vector<std::uint8_t>{1, 2}));
}

// The second record lands at 0x08010010, which is offset 0x10010, so the length is 0x10011. Every
// byte in between, including the one at 0x10000, is fill.
TEST(HexLoader, Stm32NextExtendedAddressMovesTo64K)
{
    const HexResult r = parseHexImage(ela(0x0800) + record(0, 0, {1}) + ela(0x0801) + record(0, 0x10, {7}) + eof(),
                                      HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.length, 0x10011u);
    EXPECT_EQ(r.image.at(0x10010), 7);
    EXPECT_EQ(r.image.at(1), 0xFF);
    EXPECT_EQ(r.image.at(0x10000), 0xFF);
}

TEST(HexLoader, Stm32ExtendedSegmentAddress)
{
    // 0x8000 * 16 = 0x80000: with the linear base 0x0800 on top it is not; a segment of
    // 0x0800:0000 alone gives 0x8000, below the base.
    const HexResult below = parseHexImage(esa(0x0800) + record(0, 0, {1}) + eof(), HexFlavour::Stm32);
    EXPECT_EQ(below.error, HexError::BelowBase);
    EXPECT_EQ(below.address, 0x8000u);
}

// With no extended address the record address 0x1000 is taken as it stands. That is below the
// flash base, so nothing goes into the image and the English error text prints the address as
// eight hex digits.
TEST(HexLoader, Stm32DataBeforeAnyExtendedAddressIsBelowTheBase)
{
    const HexResult r = parseHexImage(record(0, 0x1000, {1, 2, 3}) + eof(), HexFlavour::Stm32);
    EXPECT_EQ(r.error, HexError::BelowBase);
    EXPECT_EQ(r.address, 0x1000u);
    EXPECT_EQ(r.image.length, 0u);
    EXPECT_NE(hexErrorText(r, HexFlavour::Stm32, true).find("0x00001000"), std::string::npos);
    EXPECT_FALSE(hexErrorText(r, HexFlavour::Stm32, false).empty());
}

// 0x08200000 is 2 MB past the base and is refused. The last allowed byte, 0x081FFFFF, makes the
// length 0x200000, which must equal kStm32MaxImage.
TEST(HexLoader, Stm32BeyondTwoMegabytesIsRefused)
{
    const HexResult r = parseHexImage(ela(0x0820) + record(0, 0, {1}) + eof(), HexFlavour::Stm32);
    EXPECT_EQ(r.error, HexError::TooLarge);
    EXPECT_EQ(r.address, 0x08200000u);
    const HexResult last = parseHexImage(ela(0x081F) + record(0, 0xFFFF, {9}) + eof(), HexFlavour::Stm32);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.image.length, kStm32MaxImage);
}

// STC images start at address 0, so a byte at 0x100 gives a length of 0x101.
TEST(HexLoader, StcTakesTheSixteenBitAddress)
{
    const HexResult r = parseHexImage(record(0, 0x0100, {0xAA}) + eof(), HexFlavour::Stc);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.length, 0x101u);
    EXPECT_EQ(r.image.at(0x100), 0xAA);
    // An extended address of 0 (as C51 tools write) changes nothing.
    const HexResult zero = parseHexImage(ela(0) + record(0, 0x0002, {5}) + eof(), HexFlavour::Stc);
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero.image.length, 3u);
}

TEST(HexLoader, StcBeyondSixtyFourKilobytesIsRefused)
{
    // A record that runs past 0xFFFF, and data under a second 64 KB page, would wrap
    // onto the first blocks of an STC part.
    const HexResult over = parseHexImage(record(0, 0xFFFF, {1, 2}) + eof(), HexFlavour::Stc);
    EXPECT_EQ(over.error, HexError::TooLarge);
    EXPECT_EQ(over.address, 0x10000u);
    const HexResult paged = parseHexImage(ela(1) + record(0, 0, {1}) + eof(), HexFlavour::Stc);
    EXPECT_EQ(paged.error, HexError::TooLarge);
}

TEST(HexLoader, TwoHundredFiftyFiveByteRecordsAreAccepted)
{
    // 255 is the most a one-byte count allows. The second record starts at 255, right after the
    // first, so the image is 510 bytes with no gap.
    std::vector<std::uint8_t> data(255);
    for (int i = 0; i < 255; ++i)
        data[i] = std::uint8_t(i);
    const HexResult r = parseHexImage(ela(0x0800) + record(0, 0, data) + record(0, 255, data) + eof(),
                                      HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.length, 510u);
    EXPECT_EQ(r.image.at(254), 254);
    EXPECT_EQ(r.image.at(255), 0);
    EXPECT_EQ(r.image.at(509), 254);
}

TEST(HexLoader, BadChecksumIsNotHexWithTheLine)
{
    std::string text = ela(0x0800) + record(0, 0, {1, 2}) + eof();
    // Second line's checksum: "...0102" then two digits.
    const std::size_t at = text.find("\r\n", text.find("\r\n") + 2) - 2;
    text[at] = text[at] == '0' ? '1' : '0';
    const HexResult r = parseHexImage(text, HexFlavour::Stm32);
    EXPECT_EQ(r.error, HexError::NotHex);
    EXPECT_EQ(r.problem, HexProblem::BadChecksum);
    EXPECT_EQ(r.line, 2u);
    EXPECT_EQ(r.image.length, 0u);
    const std::string en = hexErrorText(r, HexFlavour::Stm32, true);
    EXPECT_NE(en.find("Line 2"), std::string::npos) << en;
    EXPECT_NE(en.find("checksum"), std::string::npos) << en;
    EXPECT_NE(hexErrorText(r, HexFlavour::Stm32, false).find("第2行"), std::string::npos);
}

TEST(HexLoader, NonHexCharacterIsNotHexWithLineAndColumn)
{
    const HexResult r = parseHexImage(ela(0x0800) + ":02000000G1020B\r\n" + eof(), HexFlavour::Stm32);
    EXPECT_EQ(r.error, HexError::NotHex);
    EXPECT_EQ(r.problem, HexProblem::NotHexDigit);
    EXPECT_EQ(r.line, 2u);
    EXPECT_EQ(r.column, 10u);
}

TEST(HexLoader, TextWithoutColonIsNotHex)
{
    // Empty text, words and a run of zeros hold no ':' anywhere, so all three report that no
    // record was found.
    for (const std::string text : {std::string(), std::string("hello\r\nworld\r\n"), std::string(100, '0')}) {
        const HexResult r = parseHexImage(text, HexFlavour::Stm32);
        EXPECT_EQ(r.error, HexError::NotHex);
        EXPECT_EQ(r.problem, HexProblem::NoRecord);
    }
}

TEST(HexLoader, RecordCutShortIsNotHex)
{
    const std::string whole = ela(0x0800) + record(0, 0, {1, 2, 3, 4});
    // Every cut from just past the extended record up to four short of the end (the checksum and
    // line end gone) leaves the data record unfinished, and each must be CutShort.
    for (std::size_t cut = whole.size() - 4; cut > ela(0x0800).size(); --cut) {
        const HexResult r = parseHexImage(std::string_view(whole).substr(0, cut), HexFlavour::Stm32);
        EXPECT_EQ(r.error, HexError::NotHex) << cut;
        EXPECT_EQ(r.problem, HexProblem::CutShort) << cut;
    }
    // Cut at a line end inside the record.
    const HexResult r = parseHexImage(ela(0x0800) + ":0400000001\r\n02030400\r\n", HexFlavour::Stm32);
    EXPECT_EQ(r.problem, HexProblem::CutShort);
}

TEST(HexLoader, MissingEndRecordIsComplete)
{
    // Text that ends without the type 01 record still gives the image read so far.
    const HexResult r = parseHexImage(ela(0x0800) + record(0, 0, {1}), HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.length, 1u);
}

TEST(HexLoader, NothingAfterTheEndRecordIsRead)
{
    // Text after the end record is never parsed, so the invalid characters there do no harm.
    const HexResult r = parseHexImage(ela(0x0800) + record(0, 0, {1}) + eof() + "garbage:ZZ", HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
}

TEST(HexLoader, SparseAddressesFillWithFF)
{
    const HexResult r = parseHexImage(ela(0x0800) + record(0, 0, {1}) + record(0, 0x1000, {2}) + eof(),
                                      HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.length, 0x1001u);
    for (std::uint32_t i = 1; i < 0x1000; ++i)
        ASSERT_EQ(r.image.at(i), 0xFF) << i;
    EXPECT_EQ(r.image.at(0x1000), 2);
}

TEST(HexLoader, ImageCoversTheHighestAddressNotHalfTheFile)
{
    // One byte far out in a tiny file: a capacity of half the file length would drop it.
    const HexResult r = parseHexImage(ela(0x0800) + record(0, 0x8000, {0x5A}), HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.length, 0x8001u);
    EXPECT_EQ(r.image.at(0x8000), 0x5A);
}

TEST(HexLoader, LaterRecordOverwritesEarlier)
{
    // The two records overlap at offset 1, and the later byte replaces the earlier one.
    const HexResult r = parseHexImage(ela(0x0800) + record(0, 0, {1, 2}) + record(0, 1, {9}) + eof(), HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.bytes, (std::vector<std::uint8_t>{1, 9}));
}

TEST(HexLoader, ConsecutiveBytesAndPaddedSizes)
{
    const HexResult two = parseHexImage(ela(0x0800) + record(0, 0, {1, 2}) + eof(), HexFlavour::Stm32);
    EXPECT_EQ(two.image.length, 2u);
    // paddedSize rounds the length up to a whole number of blocks. 2 gives 256, 257 gives 512 with
    // 256-byte blocks and 384 with 128-byte blocks, and an empty image gives 0.
    EXPECT_EQ(two.image.paddedSize(256), 256u);
    const HexResult far = parseHexImage(ela(0x0800) + record(0, 256, {1}) + eof(), HexFlavour::Stm32);
    EXPECT_EQ(far.image.length, 257u);
    EXPECT_EQ(far.image.paddedSize(256), 512u);
    EXPECT_EQ(far.image.paddedSize(128), 384u);
    HexImage empty;
    EXPECT_EQ(empty.paddedSize(256), 0u);
    std::uint8_t block[4];
    // Copies offsets 255 to 258 of a 257-byte image. 255 is fill, 256 is the data byte, and 257,
    // past the length, also reads as 0xFF.
    far.image.copyBlock(255, 4, block);
    EXPECT_EQ(block[0], 0xFF);
    EXPECT_EQ(block[1], 1);
    EXPECT_EQ(block[2], 0xFF);
}

TEST(HexLoader, OnlyEndRecordIsAnEmptyImage)
{
    const HexResult r = parseHexImage(eof(), HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.length, 0u);
}

TEST(HexLoader, UnknownRecordTypeAndBadExtendedRecordAreNotHex)
{
    // Type 06 is not a known record type. A type 04 record with one data byte instead of two is a
    // bad extended address. Type 05 start-address records are passed over.
    const HexResult t = parseHexImage(record(0x06, 0, {}) + eof(), HexFlavour::Stm32);
    EXPECT_EQ(t.problem, HexProblem::BadRecordType);
    const HexResult e = parseHexImage(record(0x04, 0, {8}) + eof(), HexFlavour::Stm32);
    EXPECT_EQ(e.problem, HexProblem::BadExtendedAddress);
    // Start-address records are skipped.
    const HexResult s = parseHexImage(ela(0x0800) + record(0x05, 0, {8, 0, 0, 0}) + record(0, 0, {1}) + eof(),
                                      HexFlavour::Stm32);
    EXPECT_TRUE(s.ok());
}

TEST(HexLoader, LowerCaseDigitsAndUnixLineEnds)
{
    // Lower-case hex digits and "\n"-only line ends must give the same bytes as the upper-case
    // "\r\n" form.
    std::string text = ela(0x0800) + record(0, 0, {0xAB, 0xCD}) + eof();
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string lfOnly;
    for (char c : text)
        if (c != '\r')
            lfOnly += c;
    const HexResult r = parseHexImage(lfOnly, HexFlavour::Stm32);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.image.bytes, (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

TEST(HexFile, ReadOnlyFileIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ro.hex"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(":00000001FF\r\n");
    f.close();
    // Mode 0444 leaves read access only, which readHexFile needs.
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0444), 0);
    std::string text;
    EXPECT_EQ(readHexFile(path.toStdString(), text), HexFileStatus::Ok);
    EXPECT_EQ(text, ":00000001FF\r\n");
}

TEST(HexFile, MissingFolderEmptyPathAndDevicesCannotBeOpened)
{
    QTemporaryDir dir;
    std::string text = "x";
    // A failed read also empties the output string; it held "x" before.
    EXPECT_EQ(readHexFile(dir.filePath(QStringLiteral("none.hex")).toStdString(), text), HexFileStatus::CannotOpen);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(readHexFile("", text), HexFileStatus::CannotOpen);
    // A folder, an empty path and a device are all reported as unopenable, like a missing file.
    EXPECT_EQ(readHexFile(dir.path().toStdString(), text), HexFileStatus::CannotOpen);
    EXPECT_EQ(readHexFile("/dev/null", text), HexFileStatus::CannotOpen);
}

TEST(HexFile, NoReadPermissionCannotBeOpened)
{
    // Permission bits do not stop root, so this case means nothing there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret.hex"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(":00000001FF\r\n");
    f.close();
    // Mode 0200 leaves the owner write access but no read access.
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0200), 0);
    std::string text;
    EXPECT_EQ(readHexFile(path.toStdString(), text), HexFileStatus::CannotOpen);
}

// What --read writes: a range that starts off a record boundary and crosses a 64 KB page
// reads back through the loader to the same bytes at the same addresses; the loader tells
// where the first data byte is.
TEST(HexWriter, ReadRangeAcrossA64KilobytePageReadsBackExactly)
{
    std::vector<std::uint8_t> bytes(70000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7 + (i >> 8));
    // 0x0800FFF5 + 11 = 0x08010000, so the range crosses the page boundary after its first 11
    // bytes.
    const std::uint32_t address = 0x0800FFF5;  // 11 bytes before the page boundary
    const std::string text = hexFileText(bytes.data(), bytes.size(), address);
    // The record for page 0x0801 sums to 02+00+00+04+08+01 = 0x0F, so its checksum is 0xF1.
    EXPECT_NE(text.find(":020000040801F1\r\n"), std::string::npos) << "an extended address record at the page";
    // The end record ":00000001FF\r\n" is exactly 13 characters and must close the text.
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
    const HexResult r = parseHexImage(text, HexFlavour::Stm32);
    ASSERT_TRUE(r.ok()) << hexErrorText(r, HexFlavour::Stm32, true);
    // 0x0800FFF5 minus the flash base is the offset 0xFFF5. The image runs from 0 to offset +
    // 70000 with fill below the offset.
    const std::uint32_t offset = address - kStm32FlashBase;
    EXPECT_EQ(r.image.firstData, offset);
    ASSERT_EQ(r.image.length, offset + bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), r.image.bytes.begin() + offset));
    // Below the first data byte only fill.
    EXPECT_EQ(r.image.at(offset - 1), 0xFF);
}
