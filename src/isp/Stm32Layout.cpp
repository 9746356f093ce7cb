#include "isp/Stm32Layout.h"

namespace isp::stm32 {

namespace {

constexpr std::uint32_t KB = 1024;

// Page parts: as many pages as the largest member of the line can have. Sector parts:
// the sector map of the largest member (a smaller part ends earlier; the flash size it
// reports bounds what is erased).
constexpr FlashLayout kLayouts[] = {
    // F0
    {0x0440, "STM32F05x/F030x8", false, {{64, 1 * KB}}},
    {0x0442, "STM32F09x/F030xC", false, {{128, 2 * KB}}},
    {0x0444, "STM32F03x", false, {{32, 1 * KB}}},
    {0x0445, "STM32F04x/F070x6", false, {{32, 1 * KB}}},
    {0x0448, "STM32F07x", false, {{64, 2 * KB}}},
    // F1 (and the GD32F1 parts, which report the same IDs)
    {0x0410, "STM32F10x medium-density", false, {{256, 1 * KB}}},
    {0x0412, "STM32F10x low-density", false, {{32, 1 * KB}}},
    {0x0414, "STM32F10x high-density", false, {{256, 2 * KB}}},
    {0x0418, "STM32F105/F107", false, {{128, 2 * KB}}},
    {0x0420, "STM32F100 medium-density", false, {{128, 1 * KB}}},
    {0x0428, "STM32F100 high-density", false, {{256, 2 * KB}}},
    {0x0430, "STM32F10x XL-density", false, {{512, 2 * KB}}},
    // F3
    {0x0422, "STM32F302xB/C, F303xB/C", false, {{128, 2 * KB}}},
    {0x0432, "STM32F373/F378", false, {{128, 2 * KB}}},
    {0x0438, "STM32F303x6/8, F334", false, {{32, 2 * KB}}},
    {0x0439, "STM32F301, F302x6/8", false, {{32, 2 * KB}}},
    {0x0446, "STM32F302xD/E, F303xD/E", false, {{256, 2 * KB}}},
    // F2, F4: 4 x 16 KB, 64 KB, then 128 KB sectors
    {0x0411, "STM32F2", true, {{4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}}},
    {0x0413, "STM32F405/F407/F415/F417", true, {{4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}}},
    {0x0419, "STM32F42x/F43x", true,
     {{4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}, {4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}}},
    {0x0421, "STM32F446", true, {{4, 16 * KB}, {1, 64 * KB}, {3, 128 * KB}}},
    {0x0423, "STM32F401xB/C", true, {{4, 16 * KB}, {1, 64 * KB}, {1, 128 * KB}}},
    {0x0431, "STM32F411", true, {{4, 16 * KB}, {1, 64 * KB}, {3, 128 * KB}}},
    {0x0433, "STM32F401xD/E", true, {{4, 16 * KB}, {1, 64 * KB}, {3, 128 * KB}}},
    {0x0441, "STM32F412", true, {{4, 16 * KB}, {1, 64 * KB}, {7, 128 * KB}}},
    {0x0458, "STM32F410", true, {{4, 16 * KB}, {1, 64 * KB}}},
    // F7 (single bank): 4 x 32 KB, 128 KB, then 256 KB sectors
    {0x0449, "STM32F74x/F75x", true, {{4, 32 * KB}, {1, 128 * KB}, {3, 256 * KB}}},
    // L4, G0, G4 (G4 category 3 in its default single-bank mode has 4 KB pages: not listed)
    {0x0435, "STM32L43x/L44x", false, {{128, 2 * KB}}},
    {0x0462, "STM32L45x/L46x", false, {{256, 2 * KB}}},
    {0x0415, "STM32L47x/L48x", false, {{512, 2 * KB}}},
    {0x0460, "STM32G07x/G08x", false, {{64, 2 * KB}}},
    {0x0466, "STM32G03x/G04x", false, {{32, 2 * KB}}},
    {0x0468, "STM32G431/G441", false, {{64, 2 * KB}}},
};

} // namespace

const FlashLayout* flashLayout(std::uint16_t productId)
{
    for (const FlashLayout& l : kLayouts)
        if (l.productId == productId)
            return &l;
    return nullptr;
}

std::uint64_t layoutSize(const FlashLayout& layout)
{
    std::uint64_t total = 0;
    for (const FlashRun& r : layout.runs)
        total += std::uint64_t(r.count) * r.size;
    return total;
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

} // namespace isp::stm32
