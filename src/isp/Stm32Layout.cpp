#include "isp/Stm32Layout.h"

#include <algorithm>
#include <cstdio>

namespace isp::stm32 {

namespace {

constexpr std::uint32_t KB = 1024;

// Where each family keeps its flash size (the device electronic signature).
constexpr std::uint32_t kSizeF0F3 = 0x1FFFF7CC;  // RM0091, RM0316, RM0313: "Flash size data register"
constexpr std::uint32_t kSizeF1 = 0x1FFFF7E0;    // RM0008: "Flash size register" (GD32F1 alike)
constexpr std::uint32_t kSizeF2F4 = 0x1FFF7A22;  // RM0033, RM0090, RM0368, RM0383, RM0390, RM0401, RM0402
constexpr std::uint32_t kSizeF74x = 0x1FF0F442;  // RM0385: "Flash size"
constexpr std::uint32_t kSizeF72x = 0x1FF07A22;  // RM0431: "Flash size"
constexpr std::uint32_t kSizeL0 = 0x1FF8007C;    // RM0377, RM0367, RM0376: "Flash size register"
constexpr std::uint32_t kSizeL1Small = 0x1FF8004C;  // RM0038 "Flash size register": categories 1 and 2
constexpr std::uint32_t kSizeL1 = 0x1FF800CC;       // RM0038: categories 3 to 6
constexpr std::uint32_t kSizeL4G0G4 = 0x1FFF75E0;   // RM0394, RM0351, RM0444, RM0440, RM0434, RM0461
constexpr std::uint32_t kSizeH7 = 0x1FF1E880;       // RM0433, RM0468: "Flash size"
constexpr std::uint32_t kSizeH7A = 0x08FFF80C;      // RM0455: "Flash size"

// G4 category 3: the user option word (FLASH_OPTR as loaded from 0x1FFF7800, RM0440
// "Option bytes organization"); its DBANK bit (22) chooses two banks of 2 KB pages (set,
// as delivered) or one bank of 4 KB pages.
constexpr std::uint32_t kG4Options = 0x1FFF7800;
constexpr std::uint32_t kG4DualBank = 1u << 22;

// Page parts: as many pages as the largest member of the line can have. Sector parts:
// the sector map of the largest member (a smaller part ends earlier; the flash size it
// reports bounds what is erased). Each row's units are the reference manual's "Flash
// memory organization" (or "Flash module organization") table.
constexpr FlashLayout kLayouts[] = {
    // F0 (RM0091, RM0360)
    {0x0440, "STM32F05x/F030x8", false, kSizeF0F3, {{64, 1 * KB}}},
    {0x0442, "STM32F09x/F030xC", false, kSizeF0F3, {{128, 2 * KB}}},
    {0x0444, "STM32F03x", false, kSizeF0F3, {{32, 1 * KB}}},
    {0x0445, "STM32F04x/F070x6", false, kSizeF0F3, {{32, 1 * KB}}},
    {0x0448, "STM32F07x", false, kSizeF0F3, {{64, 2 * KB}}},
    // F1 (RM0008, RM0041; the GD32F1 parts report the same IDs)
    {0x0410, "STM32F10x medium-density", false, kSizeF1, {{256, 1 * KB}}},
    {0x0412, "STM32F10x low-density", false, kSizeF1, {{32, 1 * KB}}},
    {0x0414, "STM32F10x high-density", false, kSizeF1, {{256, 2 * KB}}},
    {0x0418, "STM32F105/F107", false, kSizeF1, {{128, 2 * KB}}},
    {0x0420, "STM32F100 medium-density", false, kSizeF1, {{128, 1 * KB}}},
    {0x0428, "STM32F100 high-density", false, kSizeF1, {{256, 2 * KB}}},
    {0x0430, "STM32F10x XL-density", false, kSizeF1, {{512, 2 * KB}}},
    // F3 (RM0316, RM0313, RM0364, RM0365)
    {0x0422, "STM32F302xB/C, F303xB/C", false, kSizeF0F3, {{128, 2 * KB}}},
    {0x0432, "STM32F373/F378", false, kSizeF0F3, {{128, 2 * KB}}},
    {0x0438, "STM32F303x6/8, F334", false, kSizeF0F3, {{32, 2 * KB}}},
    {0x0439, "STM32F301, F302x6/8", false, kSizeF0F3, {{32, 2 * KB}}},
    {0x0446, "STM32F302xD/E, F303xD/E", false, kSizeF0F3, {{256, 2 * KB}}},
    // F2, F4: 4 x 16 KB, 64 KB, then 128 KB sectors (RM0033, RM0090, RM0368, RM0383,
    // RM0390, RM0401, RM0402)
    {0x0411, "STM32F2", true, kSizeF2F4, {{4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}}},
    {0x0413, "STM32F405/F407/F415/F417", true, kSizeF2F4, {{4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}}},
    {0x0419, "STM32F42x/F43x", true, kSizeF2F4,
     {{4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}, {4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}}},
    {0x0421, "STM32F446", true, kSizeF2F4, {{4, 16 * KB}, {1, 64 * KB}, {3, 128 * KB}}},
    {0x0423, "STM32F401xB/C", true, kSizeF2F4, {{4, 16 * KB}, {1, 64 * KB}, {1, 128 * KB}}},
    {0x0431, "STM32F411", true, kSizeF2F4, {{4, 16 * KB}, {1, 64 * KB}, {3, 128 * KB}}},
    {0x0433, "STM32F401xD/E", true, kSizeF2F4, {{4, 16 * KB}, {1, 64 * KB}, {3, 128 * KB}}},
    {0x0441, "STM32F412", true, kSizeF2F4, {{4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}}},
    {0x0458, "STM32F410", true, kSizeF2F4, {{4, 16 * KB}, {1, 64 * KB}}},
    // F7 single bank: 4 x 32 KB, 128 KB, then 256 KB sectors (RM0385); F72x/F73x:
    // 4 x 16 KB, 64 KB, then 128 KB (RM0431)
    {0x0449, "STM32F74x/F75x", true, kSizeF74x, {{4, 32 * KB}, {1, 128 * KB}, {3, 256 * KB}}},
    {0x0452, "STM32F72x/F73x", true, kSizeF72x, {{4, 16 * KB}, {1, 64 * KB}, {3, 128 * KB}}},
    // L0: 128-byte pages (RM0377, RM0367, RM0376)
    {0x0457, "STM32L01x/L02x", false, kSizeL0, {{128, 128}}},
    {0x0425, "STM32L031/L041", false, kSizeL0, {{256, 128}}},
    {0x0417, "STM32L05x/L06x", false, kSizeL0, {{512, 128}}},
    {0x0447, "STM32L07x/L08x", false, kSizeL0, {{1536, 128}}},
    // L1: 256-byte pages (RM0038)
    {0x0416, "STM32L1 cat.1", false, kSizeL1Small, {{512, 256}}},
    {0x0429, "STM32L1 cat.2", false, kSizeL1Small, {{512, 256}}},
    {0x0427, "STM32L1 cat.3", false, kSizeL1, {{1024, 256}}},
    {0x0436, "STM32L1 cat.4/cat.3 (384 KB)", false, kSizeL1, {{1536, 256}}},
    {0x0437, "STM32L1 cat.5/cat.6", false, kSizeL1, {{2048, 256}}},
    // L4 (RM0394, RM0351; the L47x's second bank numbers its pages from 256 on)
    {0x0435, "STM32L43x/L44x", false, kSizeL4G0G4, {{128, 2 * KB}}},
    {0x0462, "STM32L45x/L46x", false, kSizeL4G0G4, {{256, 2 * KB}}},
    {0x0415, "STM32L47x/L48x", false, kSizeL4G0G4, {{512, 2 * KB}}, 8, true},
    // G0 (RM0444)
    {0x0460, "STM32G07x/G08x", false, kSizeL4G0G4, {{64, 2 * KB}}, 8},
    {0x0466, "STM32G03x/G04x", false, kSizeL4G0G4, {{32, 2 * KB}}, 8},
    {0x0456, "STM32G05x/G06x", false, kSizeL4G0G4, {{32, 2 * KB}}, 8},
    // G4 (RM0440): category 2; category 3 dual bank (DBANK set) or single bank
    {0x0468, "STM32G431/G441", false, kSizeL4G0G4, {{64, 2 * KB}}, 8},
    {0x0469, "STM32G47x/G48x, dual bank", false, kSizeL4G0G4, {{256, 2 * KB}}, 8, true, kG4Options, kG4DualBank,
     true},
    {0x0469, "STM32G47x/G48x, single bank", false, kSizeL4G0G4, {{128, 4 * KB}}, 8, false, kG4Options, kG4DualBank,
     false},
    // H7: 128 KB sectors written in flash words of 32 bytes (RM0433: two banks of 8;
    // RM0468: one bank of 8); H7A3/B0 8 KB sectors, 16-byte words (RM0455: two banks of 128)
    {0x0450, "STM32H742/H743/H750/H753", true, kSizeH7, {{16, 128 * KB}}, 32, true},
    {0x0483, "STM32H72x/H73x", true, kSizeH7, {{8, 128 * KB}}, 32},
    {0x0480, "STM32H7A3/H7B0/H7B3", true, kSizeH7A, {{256, 8 * KB}}, 16, true},
    // WB (RM0434), WL (RM0461)
    {0x0495, "STM32WB55/WB35", false, kSizeL4G0G4, {{256, 4 * KB}}, 8},
    {0x0497, "STM32WLE5/WL55", false, kSizeL4G0G4, {{128, 2 * KB}}, 8},
};

} // namespace

const FlashLayout* flashLayout(std::uint16_t productId)
{
    for (const FlashLayout& l : kLayouts)
        if (l.productId == productId)
            return &l;
    return nullptr;
}

const FlashLayout* layoutFor(std::uint16_t productId, std::uint32_t flashSize, const std::uint32_t* optionWord)
{
    for (const FlashLayout& l : kLayouts) {
        if (l.productId != productId)
            continue;
        if (l.optionAddress != 0 && (!optionWord || ((*optionWord & l.optionMask) != 0) != l.optionSet))
            continue;
        if (l.fullSizeOnly && flashSize != layoutSize(l))
            return nullptr;
        return &l;
    }
    return nullptr;
}

std::uint32_t flashBytes(const FlashLayout& layout, std::uint16_t kb)
{
    // RM0038: on the 384 KB line this word is 0 for 384 KB and 1 for 256 KB.
    if (layout.productId == 0x0436 && kb <= 1)
        return (kb == 0 ? 384 : 256) * KB;
    return kb != 0 && kb != 0xFFFF ? std::uint32_t(kb) * KB : 0;
}

std::uint64_t layoutSize(const FlashLayout& layout)
{
    std::uint64_t total = 0;
    for (const FlashRun& r : layout.runs)
        total += std::uint64_t(r.count) * r.size;
    return total;
}

std::string layoutText(const FlashLayout& layout, std::uint32_t size)
{
    std::string text;
    std::uint64_t left = size ? size : layoutSize(layout);
    for (const FlashRun& r : layout.runs) {
        if (r.count == 0 || left == 0)
            break;
        const std::uint64_t count = std::min<std::uint64_t>(r.count, (left + r.size - 1) / r.size);
        left -= std::min<std::uint64_t>(left, count * r.size);
        char buf[64];
        if (r.size % KB == 0)
            std::snprintf(buf, sizeof buf, "%s%u x %u KB", text.empty() ? "" : " + ", unsigned(count),
                          unsigned(r.size / KB));
        else
            std::snprintf(buf, sizeof buf, "%s%u x %u bytes", text.empty() ? "" : " + ", unsigned(count),
                          unsigned(r.size));
        text += buf;
    }
    return text;
}

bool unitBounds(const FlashLayout& layout, std::uint32_t number, std::uint32_t& offset, std::uint32_t& size)
{
    std::uint64_t at = 0;
    for (const FlashRun& r : layout.runs) {
        if (number < r.count) {
            offset = std::uint32_t(at + std::uint64_t(number) * r.size);
            size = r.size;
            return true;
        }
        number -= r.count;
        at += std::uint64_t(r.count) * r.size;
    }
    return false;
}

bool unitsCovering(const FlashLayout& layout, std::uint32_t from, std::uint32_t to, std::vector<std::uint16_t>& units)
{
    units.clear();
    if (from >= to || to > layoutSize(layout))
        return false;
    std::uint32_t number = 0;
    std::uint64_t at = 0;
    for (const FlashRun& r : layout.runs) {
        for (std::uint32_t i = 0; i < r.count; ++i, ++number, at += r.size)
            if (at < to && at + r.size > from)
                units.push_back(std::uint16_t(number));
    }
    return true;
}

const FlashLayout* layoutRows(std::size_t& count)
{
    count = sizeof kLayouts / sizeof kLayouts[0];
    return kLayouts;
}

} // namespace isp::stm32
