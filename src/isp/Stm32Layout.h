#pragma once
// How the main flash of an STM32/GD32 part is cut into erasable units, by the product ID
// that Get ID reports: equal pages (F0, F1, F3, L4, G0, G4, GD32) or sectors of
// different sizes (F2, F4, F7). The figures are the parts' reference manuals' and ST's
// boot-loader application note's; the rows are data, one per product ID.
//
// An erase of what an image covers names the units by number from the flash start, as
// both erase commands do (Erase 0x43: one byte per page; Extended Erase 0x44: two).
#include <cstdint>
#include <vector>

namespace isp::stm32 {

// `count` units of `size` bytes each, following the previous run.
struct FlashRun {
    std::uint16_t count;
    std::uint32_t size;
};

struct FlashLayout {
    std::uint16_t productId;
    const char* family;
    bool sectors;         // sectors of different sizes (else pages of one size)
    FlashRun runs[6];     // in address order; a run with count 0 ends the list
};

// The row of a product ID, or nullptr for a part this table does not know.
const FlashLayout* flashLayout(std::uint16_t productId);

// Bytes the layout describes in all.
std::uint64_t layoutSize(const FlashLayout& layout);

// The numbers of the units that hold any byte of [from, to) (offsets from the flash
// start, from < to), in order. False when the range runs beyond the layout.
bool unitsCovering(const FlashLayout& layout, std::uint32_t from, std::uint32_t to, std::vector<std::uint16_t>& units);

// Where unit `number` begins and how long it is; false beyond the layout.
bool unitBounds(const FlashLayout& layout, std::uint32_t number, std::uint32_t& offset, std::uint32_t& size);

} // namespace isp::stm32
