// The STM32 flash layout lookups on any product ID and any byte range: a range inside the
// layout gives the units that hold it, in order and without a gap, the first holding its
// first byte and the last its last; a range outside it is refused; unit bounds agree with
// the layout's size. Any row (by its index) at any reported size and option word: the row
// chosen belongs to the product ID, its flash-size word lies outside the main flash, its
// text names no more bytes than it has.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "isp/Stm32Layout.h"

namespace {

template <typename T>
T take(const std::uint8_t*& data, std::size_t& size)
{
    T value{};
    const std::size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace isp::stm32;
    // Byte 0 of 0xFF (no product ID's low byte): a row of the table by index, at a size
    // and option word.
    if (size > 0 && data[0] == 0xFF) {
        take<std::uint8_t>(data, size);
        std::size_t count = 0;
        const FlashLayout* rows = layoutRows(count);
        const FlashLayout& row = rows[take<std::uint8_t>(data, size) % count];
        const auto kb = take<std::uint16_t>(data, size);
        const auto option = take<std::uint32_t>(data, size);
        const std::uint32_t bytes = flashBytes(row, kb);
        FUZZ_CHECK(bytes % 1024 == 0);
        FUZZ_CHECK(row.flashSizeAddress < 0x08000000u || row.flashSizeAddress >= 0x08000000u + layoutSize(row));
        FUZZ_CHECK(256 % row.writeUnit == 0);
        for (const std::uint32_t* word : {&option, static_cast<const std::uint32_t*>(nullptr)}) {
            const FlashLayout* chosen = layoutFor(row.productId, bytes, word);
            if (!chosen)
                continue;
            FUZZ_CHECK(chosen->productId == row.productId);
            FUZZ_CHECK(!chosen->fullSizeOnly || bytes == layoutSize(*chosen));
            FUZZ_CHECK(chosen->optionAddress == 0 || word);
            const std::string text = layoutText(*chosen, bytes);
            FUZZ_CHECK(!text.empty() && text.size() < 200);
        }
        return 0;
    }
    const auto productId = take<std::uint16_t>(data, size);
    const FlashLayout* layout = flashLayout(productId);
    if (!layout)
        return 0;
    FUZZ_CHECK(layout->productId == productId);
    const std::uint64_t total = layoutSize(*layout);
    FUZZ_CHECK(total > 0);

    // Small numbers now and then: most ranges of 32-bit offsets lie beyond any part.
    const auto scale = take<std::uint8_t>(data, size);
    auto offset = [&] {
        const auto raw = take<std::uint32_t>(data, size);
        return (scale & 1) ? std::uint32_t(raw % (total + 2)) : raw;
    };
    while (size > 0) {
        const std::uint32_t from = offset();
        const std::uint32_t to = offset();
        std::vector<std::uint16_t> units;
        const bool ok = unitsCovering(*layout, from, to, units);
        FUZZ_CHECK(ok == (from < to && to <= total));
        if (!ok) {
            FUZZ_CHECK(units.empty());
            continue;
        }
        FUZZ_CHECK(!units.empty());
        for (std::size_t i = 1; i < units.size(); ++i)
            FUZZ_CHECK(units[i] == units[i - 1] + 1);
        std::uint32_t firstAt = 0, firstSize = 0, lastAt = 0, lastSize = 0;
        FUZZ_CHECK(unitBounds(*layout, units.front(), firstAt, firstSize));
        FUZZ_CHECK(unitBounds(*layout, units.back(), lastAt, lastSize));
        FUZZ_CHECK(firstAt <= from && from < std::uint64_t(firstAt) + firstSize);
        FUZZ_CHECK(lastAt < to && to <= std::uint64_t(lastAt) + lastSize);

        const auto number = take<std::uint16_t>(data, size);
        std::uint32_t at = 0, length = 0;
        if (unitBounds(*layout, number, at, length)) {
            FUZZ_CHECK(length > 0 && std::uint64_t(at) + length <= total);
            // The unit holding its own first byte is that unit.
            FUZZ_CHECK(unitsCovering(*layout, at, at + 1, units) && units.size() == 1 && units[0] == number);
        } else {
            // Beyond the last unit: its bytes would lie past the layout.
            std::uint32_t lastUnitAt = 0, lastUnitSize = 0;
            std::vector<std::uint16_t> all;
            FUZZ_CHECK(unitsCovering(*layout, 0, std::uint32_t(total), all));
            FUZZ_CHECK(number > all.back());
            FUZZ_CHECK(unitBounds(*layout, all.back(), lastUnitAt, lastUnitSize));
            FUZZ_CHECK(std::uint64_t(lastUnitAt) + lastUnitSize == total);
        }
    }
    return 0;
}
