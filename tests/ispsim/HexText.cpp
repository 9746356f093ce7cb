/*
 * Writes Intel HEX text for a byte image and makes repeatable pseudo-random images for tests.
 * hexText walks the image once, putting a type 04 record before the first byte of each 64 KB page,
 * then data records cut at recordSize and at the page end, and closes with the end record; record
 * formats one line and its checksum.
 */
#include "HexText.h"

#include <algorithm>
#include <cstdio>

namespace ispsim {

namespace {
void record(std::string& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data, std::size_t n)
{
    char buf[8];
    // The checksum covers the count, both address bytes, the type and the data, so all of them
    // plus the checksum add up to zero modulo 256. The end record, for example, sums to 0x01, and
    // its checksum is 0xFF.
    std::uint8_t sum = std::uint8_t(n) + std::uint8_t(address >> 8) + std::uint8_t(address) + type;
    std::snprintf(buf, sizeof buf, ":%02X", unsigned(n));
    out += buf;
    std::snprintf(buf, sizeof buf, "%04X", unsigned(address));
    out += buf;
    std::snprintf(buf, sizeof buf, "%02X", unsigned(type));
    out += buf;
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", unsigned(data[i]));
        out += buf;
        sum = std::uint8_t(sum + data[i]);
    }
    std::snprintf(buf, sizeof buf, "%02X\r\n", unsigned(std::uint8_t(-sum)));
    out += buf;
}
} // namespace

std::string hexText(const std::vector<std::uint8_t>& image, std::uint32_t base, int recordSize)
{
    std::string out;
    out.reserve(image.size() * 3);
    // No page number fits 0xFFFFFFFF (address >> 16 is at most 0xFFFF), so the first pass always
    // writes an address record.
    std::uint32_t page = 0xFFFFFFFF;
    std::size_t i = 0;
    while (i < image.size()) {
        const std::uint32_t address = base + std::uint32_t(i);
        if ((address >> 16) != page) {
            page = address >> 16;
            const std::uint8_t upper[2] = {std::uint8_t(page >> 8), std::uint8_t(page)};
            record(out, 0x04, 0, upper, 2);
        }
        // A record never crosses a 64 KB page.
        std::size_t n = std::min<std::size_t>(std::size_t(recordSize), image.size() - i);
        // With base 0x0800FFF8 and recordSize 16, the first record takes 0x10000 - 0xFFF8 = 8
        // bytes, and the next one opens page 0x0801.
        n = std::min<std::size_t>(n, 0x10000 - (address & 0xFFFF));
        record(out, 0x00, std::uint16_t(address), image.data() + i, n);
        i += n;
    }
    out += ":00000001FF\r\n";
    return out;
}

std::vector<std::uint8_t> randomImage(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> b(size);
    std::uint32_t x = seed;
    // An xorshift step (13, 17, 5) on 32 bits, keeping the low byte: the same seed always gives
    // the same image.
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = std::uint8_t(x);
    }
    return b;
}

} // namespace ispsim
