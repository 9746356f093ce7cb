#pragma once
// Intel HEX files into a flat flash image for the programmers.
//
// One routine, two address flavours: Stm32 takes 32-bit addresses from extended-address
// records and starts the image at the flash base 0x08000000; Stc takes the 16-bit record
// address and starts at 0. Nothing is dropped silently:
// a bad record makes the file not-HEX (with the line and the fault), and data outside
// what the flavour can hold refuses the image before any target is touched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace isp {

enum class HexFlavour { Stm32, Stc };

inline constexpr std::uint32_t kStm32FlashBase = 0x08000000u;
// The largest image each flavour takes: 2 MB is the largest STM32/GD32 main flash
// the boot loader can write in one bank; an STC15 has at most 64 KB of code space.
inline constexpr std::uint32_t kStm32MaxImage = 2u * 1024 * 1024;
inline constexpr std::uint32_t kStcMaxImage = 64u * 1024;
// A HEX file is about 2.8 times its image; anything far beyond that is not one.
inline constexpr std::uint64_t kMaxHexFileBytes = 64u * 1024 * 1024;

std::uint32_t imageBase(HexFlavour flavour);      // 0x08000000 or 0
std::uint32_t maxImageSize(HexFlavour flavour);   // kStm32MaxImage or kStcMaxImage

struct HexImage {
    // The image from offset 0 to one past the highest byte a data record wrote;
    // 0xFF wherever no record wrote.
    std::vector<std::uint8_t> bytes;
    std::uint32_t length = 0;  // == bytes.size()
    // The lowest offset a data record wrote (== length when none did): the bytes below it
    // are fill, not part of the file's image.
    std::uint32_t firstData = 0;

    std::uint8_t at(std::uint32_t offset) const { return offset < length ? bytes[offset] : 0xFF; }
    // length raised to the next multiple of block (block > 0).
    std::uint32_t paddedSize(std::uint32_t block) const;
    // size bytes from offset into out, 0xFF beyond length.
    void copyBlock(std::uint32_t offset, std::uint32_t size, std::uint8_t* out) const;
};

enum class HexError {
    None,
    NotHex,     // not an Intel HEX text; see HexProblem
    BelowBase,  // a data byte below the flash base (Stm32)
    TooLarge,   // a data byte at or beyond the flavour's largest image
};

enum class HexProblem {
    None,
    NoRecord,            // no ':' at all
    NotHexDigit,         // a character in a record that is not a hex digit
    CutShort,            // the record ends (line end or end of text) before its checksum
    BadChecksum,         // the record's checksum does not match
    BadRecordType,       // a record type other than 00 to 05
    BadExtendedAddress,  // a type 02 or 04 record without exactly two data bytes
};

struct HexResult {
    HexError error = HexError::None;
    HexProblem problem = HexProblem::None;
    std::size_t line = 0;         // 1-based line of the record at fault
    std::size_t column = 0;       // 1-based column of the character at fault (NotHexDigit)
    std::uint8_t found = 0;       // BadChecksum: the record's checksum; BadRecordType: the type
    std::uint8_t expected = 0;    // BadChecksum: the checksum it should have
    std::uint32_t address = 0;    // BelowBase, TooLarge: target address of the first byte out of range
    HexImage image;               // empty unless error is None

    bool ok() const { return error == HexError::None; }
};

enum class HexFileStatus { Ok, CannotOpen, TooLarge };

// The whole file as bytes. Opened read-only (a read-only file is fine); only regular
// files (a device or a pipe named by mistake would block or never end); larger than
// kMaxHexFileBytes gives TooLarge without reading it.
HexFileStatus readHexFile(const std::string& path, std::string& text);

// One forward pass over the text. Never reads outside it.
HexResult parseHexImage(std::string_view text, HexFlavour flavour);

// Intel HEX text of `size` bytes at `address`: an extended linear address record at the
// start and at every 64 KB boundary, data records of 16 bytes, the end record; CR LF.
std::string hexFileText(const std::uint8_t* data, std::size_t size, std::uint32_t address);

// The line that follows the not-HEX text, or the line that refuses an out-of-range
// image, in English or Chinese (UTF-8), without line ends. Empty when result is ok.
std::string hexErrorText(const HexResult& result, HexFlavour flavour, bool english);

} // namespace isp
