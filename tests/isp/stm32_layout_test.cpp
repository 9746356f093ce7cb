// The STM32 flash-layout table: where each family keeps its flash size, the units at the
// size a part reports, and the rows that hold only for some parts of a line.
#include <gtest/gtest.h>

#include "isp/Stm32Engine.h"
#include "isp/Stm32Layout.h"

using namespace isp::stm32;

namespace {
constexpr std::uint32_t KB = 1024;
}

// The flash-size word per family, as each reference manual puts it.
TEST(Stm32Layout, FlashSizeAddressPerFamily)
{
    struct Case {
        std::uint16_t productId;
        std::uint32_t address;
    };
    const Case cases[] = {
        {0x0440, 0x1FFFF7CC}, {0x0448, 0x1FFFF7CC},                        // F0
        {0x0410, 0x1FFFF7E0}, {0x0430, 0x1FFFF7E0},                        // F1 / GD32F1
        {0x0422, 0x1FFFF7CC}, {0x0446, 0x1FFFF7CC},                        // F3
        {0x0411, 0x1FFF7A22}, {0x0413, 0x1FFF7A22}, {0x0431, 0x1FFF7A22},  // F2, F4
        {0x0449, 0x1FF0F442}, {0x0452, 0x1FF07A22},                        // F7
        {0x0417, 0x1FF8007C}, {0x0447, 0x1FF8007C},                        // L0
        {0x0416, 0x1FF8004C}, {0x0429, 0x1FF8004C}, {0x0427, 0x1FF800CC}, {0x0437, 0x1FF800CC},  // L1
        {0x0415, 0x1FFF75E0}, {0x0460, 0x1FFF75E0}, {0x0468, 0x1FFF75E0}, {0x0469, 0x1FFF75E0},  // L4, G0, G4
        {0x0450, 0x1FF1E880}, {0x0483, 0x1FF1E880}, {0x0480, 0x08FFF80C},                        // H7
        {0x0495, 0x1FFF75E0}, {0x0497, 0x1FFF75E0},                                              // WB, WL
    };
    for (const Case& c : cases) {
        const FlashLayout* l = flashLayout(c.productId);
        ASSERT_NE(l, nullptr) << std::hex << c.productId;
        EXPECT_EQ(l->flashSizeAddress, c.address) << std::hex << c.productId;
    }
    EXPECT_EQ(flashLayout(0x0999), nullptr);
}

// Every row: units in address order, flash words that a 256-byte block fills whole, and
// one flash-size address per product ID.
TEST(Stm32Layout, EveryRowIsSane)
{
    std::size_t count = 0;
    const FlashLayout* rows = layoutRows(count);
    for (std::size_t i = 0; i < count; ++i) {
        const FlashLayout& l = rows[i];
        EXPECT_GT(layoutSize(l), 0u) << l.family;
        EXPECT_LE(layoutSize(l), std::uint64_t(isp::kStm32MaxImage)) << l.family;
        EXPECT_EQ(kBlockSize % l.writeUnit, 0u) << l.family;
        EXPECT_EQ(flashLayout(l.productId)->flashSizeAddress, l.flashSizeAddress) << l.family;
        std::vector<std::uint16_t> all;
        ASSERT_TRUE(unitsCovering(l, 0, std::uint32_t(layoutSize(l)), all)) << l.family;
        std::uint64_t at = 0;
        for (std::uint16_t u : all) {
            std::uint32_t offset = 0, size = 0;
            ASSERT_TRUE(unitBounds(l, u, offset, size));
            EXPECT_EQ(offset, at) << l.family << " unit " << u;
            at += size;
        }
        EXPECT_EQ(at, layoutSize(l)) << l.family;
    }
}

// The units shown are those of the size the part reports, not of the line's largest member.
TEST(Stm32Layout, TextAtTheReportedSize)
{
    struct Case {
        std::uint16_t productId;
        std::uint32_t size;
        const char* text;
    };
    const Case cases[] = {
        {0x0410, 64 * KB, "64 x 1 KB"},
        {0x0410, 0, "256 x 1 KB"},
        {0x0413, 128 * KB, "4 x 16 KB + 1 x 64 KB"},
        {0x0413, 512 * KB, "4 x 16 KB + 1 x 64 KB + 3 x 128 KB"},
        {0x0413, 100 * KB, "4 x 16 KB + 1 x 64 KB"},
        {0x0417, 64 * KB, "512 x 128 bytes"},
        {0x0416, 32 * KB, "128 x 256 bytes"},
        {0x0483, 512 * KB, "4 x 128 KB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(layoutText(*flashLayout(c.productId), c.size), c.text) << std::hex << c.productId << std::dec << " "
                                                                         << c.size;
}

// Rows that hold only at the line's full size or for one setting of the bank option, and
// the line whose size word does not count kilobytes.
TEST(Stm32Layout, RowsChosenBySizeAndOptionWord)
{
    const std::uint32_t dual = 1u << 22, single = 0xFFAFF8AAu & ~dual;
    struct Case {
        std::uint16_t productId;
        std::uint32_t size;
        const std::uint32_t* option;
        const char* family;  // nullptr: not known
        std::uint32_t unit0;
    };
    const Case cases[] = {
        {0x0469, 512 * KB, &dual, "STM32G47x/G48x, dual bank", 2 * KB},
        {0x0469, 512 * KB, &single, "STM32G47x/G48x, single bank", 4 * KB},
        {0x0469, 256 * KB, &single, "STM32G47x/G48x, single bank", 4 * KB},
        {0x0469, 256 * KB, &dual, nullptr, 0},  // its second bank's pages cannot be named
        {0x0469, 512 * KB, nullptr, nullptr, 0},
        {0x0450, 2048 * KB, nullptr, "STM32H742/H743/H750/H753", 128 * KB},
        {0x0450, 1024 * KB, nullptr, nullptr, 0},
        {0x0450, 0, nullptr, nullptr, 0},
        {0x0483, 512 * KB, nullptr, "STM32H72x/H73x", 128 * KB},
        {0x0413, 0, nullptr, "STM32F405/F407/F415/F417", 16 * KB},
        {0x0999, 64 * KB, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        const FlashLayout* l = layoutFor(c.productId, c.size, c.option);
        if (!c.family) {
            EXPECT_EQ(l, nullptr) << std::hex << c.productId << std::dec << " " << c.size;
            continue;
        }
        ASSERT_NE(l, nullptr) << std::hex << c.productId << std::dec << " " << c.size;
        EXPECT_STREQ(l->family, c.family);
        std::uint32_t offset = 1, size = 0;
        ASSERT_TRUE(unitBounds(*l, 0, offset, size));
        EXPECT_EQ(size, c.unit0) << c.family;
    }
    EXPECT_EQ(flashBytes(*flashLayout(0x0436), 0), 384 * KB);
    EXPECT_EQ(flashBytes(*flashLayout(0x0436), 1), 256 * KB);
    EXPECT_EQ(flashBytes(*flashLayout(0x0410), 0), 0u);
    EXPECT_EQ(flashBytes(*flashLayout(0x0410), 0xFFFF), 0u);
    EXPECT_EQ(flashBytes(*flashLayout(0x0410), 64), 64 * KB);
}

// The CRC unit's figure for known words: the check value of this CRC ("123456789" as
// bytes is the classic vector; here fed as words, so the words are given directly).
TEST(Stm32Layout, CrcOfWordsMatchesTheCrcUnit)
{
    // One word 0x00000000 from the reset value, and an empty range.
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(crc32Words(zero, 4), 0xC704DD7Bu);
    EXPECT_EQ(crc32Words(zero, 0), 0xFFFFFFFFu);
    // A tail is padded with 0xFF: 3 bytes equal the word with 0xFF on top.
    const std::uint8_t tail[4] = {1, 2, 3, 0xFF};
    EXPECT_EQ(crc32Words(tail, 3), crc32Words(tail, 4));
    // Carrying on over whole words gives the figure of the whole.
    std::vector<std::uint8_t> bytes(1024);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7 + 3);
    EXPECT_EQ(crc32Words(bytes.data() + 256, 768, crc32Words(bytes.data(), 256)), crc32Words(bytes.data(), 1024));
}
