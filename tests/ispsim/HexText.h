#pragma once
// Intel HEX text of an image, the way tool chains write it: an extended linear address
// record for every 64 KB page, data records of `recordSize` bytes, an end record.
#include <cstdint>
#include <string>
#include <vector>

namespace ispsim {

std::string hexText(const std::vector<std::uint8_t>& image, std::uint32_t baseAddress, int recordSize = 16);
// A data-like image of `size` bytes from a fixed seed.
std::vector<std::uint8_t> randomImage(std::size_t size, std::uint32_t seed = 2463534242u);

} // namespace ispsim
