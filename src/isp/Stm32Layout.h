#pragma once
// How the main flash of an STM32/GD32 part is cut into erasable units, by the product ID
// that Get ID reports: equal pages (F0, F1, F3, L0, L1, L4, G0, G4, WB, WL, GD32) or
// sectors of different sizes (F2, F4, F7, H7), and where the part keeps its flash size.
// The figures are the parts' reference manuals'; the rows are data, one per product ID
// (two where an option bit chooses between two layouts).
//
// An erase of what an image covers names the units by number from the flash start, as
// both erase commands do (Erase 0x43: one byte per page; Extended Erase 0x44: two).
#include <cstdint>
#include <string>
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
    bool sectors;                   // sectors of different sizes (else pages of one size)
    std::uint32_t flashSizeAddress; // the flash size in KB, a 16-bit little-endian word
    FlashRun runs[6];               // in address order; a run with count 0 ends the list
    // Bytes the flash programs at once (a 256-byte block is always whole words of it:
    // the last block of an image goes out padded with 0xFF).
    std::uint32_t writeUnit = 4;
    // The layout holds only for the largest member of the line: a smaller one puts its
    // second bank elsewhere, so its units cannot be named from this row.
    bool fullSizeOnly = false;
    // A row that holds only when a bit of an option word has this value (0: any part).
    std::uint32_t optionAddress = 0;
    std::uint32_t optionMask = 0;
    bool optionSet = false;
};

// The first row of a product ID (the family's name and its addresses), or nullptr for a
// part this table does not know.
const FlashLayout* flashLayout(std::uint16_t productId);

// The row that describes this part: its product ID, the flash size it reported (0:
// unknown) and, for a part whose layout an option bit chooses, the option word (nullptr:
// not read). nullptr when the units cannot be known.
const FlashLayout* layoutFor(std::uint16_t productId, std::uint32_t flashSize, const std::uint32_t* optionWord);

// The flash size in bytes from the word at flashSizeAddress (kilobytes), 0 when it tells
// nothing (unprogrammed 0xFFFF, or 0 where 0 means no size).
std::uint32_t flashBytes(const FlashLayout& layout, std::uint16_t kb);

// Bytes the layout describes in all.
std::uint64_t layoutSize(const FlashLayout& layout);

// "4 x 16 KB + 1 x 64 KB": the units of the first `size` bytes (0: all the layout has).
std::string layoutText(const FlashLayout& layout, std::uint32_t size);

// The numbers of the units that hold any byte of [from, to) (offsets from the flash
// start, from < to), in order. False when the range runs beyond the layout.
bool unitsCovering(const FlashLayout& layout, std::uint32_t from, std::uint32_t to, std::vector<std::uint16_t>& units);

// Where unit `number` begins and how long it is; false beyond the layout.
bool unitBounds(const FlashLayout& layout, std::uint32_t number, std::uint32_t& offset, std::uint32_t& size);

// All the rows, for checks that go over each of them.
const FlashLayout* layoutRows(std::size_t& count);

} // namespace isp::stm32
