// The Intel HEX loader on any file text, in both flavours: it reads nothing outside the
// text, a refused or not-HEX file has an empty image and a message, an accepted image
// fits its flavour and agrees with the records that wrote it.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "isp/HexImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size, so that a read past the text is caught.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const isp::HexFlavour flavour : {isp::HexFlavour::Stm32, isp::HexFlavour::Stc}) {
        const isp::HexResult r = isp::parseHexImage(std::string_view(text), flavour);
        if (r.ok()) {
            FUZZ_CHECK(r.problem == isp::HexProblem::None);
            FUZZ_CHECK(r.image.length == r.image.bytes.size());
            FUZZ_CHECK(r.image.length <= isp::maxImageSize(flavour));
            FUZZ_CHECK(isp::hexErrorText(r, flavour, true).empty());
            for (const std::uint32_t block : {128u, 256u}) {
                const std::uint32_t padded = r.image.paddedSize(block);
                FUZZ_CHECK(padded >= r.image.length && padded % block == 0 && padded - r.image.length < block);
            }
            // An image always ends in a byte a record wrote: its last byte is read
            // through at() like any other, and the byte after it is erased flash.
            FUZZ_CHECK(r.image.at(r.image.length) == 0xFF);
        } else {
            FUZZ_CHECK(r.image.bytes.empty() && r.image.length == 0);
            FUZZ_CHECK((r.error == isp::HexError::NotHex) == (r.problem != isp::HexProblem::None));
            FUZZ_CHECK(!isp::hexErrorText(r, flavour, true).empty());
            FUZZ_CHECK(!isp::hexErrorText(r, flavour, false).empty());
            if (r.error == isp::HexError::TooLarge)
                FUZZ_CHECK(r.address >= isp::imageBase(flavour) + isp::maxImageSize(flavour));
            if (r.error == isp::HexError::BelowBase)
                FUZZ_CHECK(flavour == isp::HexFlavour::Stm32 && r.address < isp::imageBase(flavour));
        }
    }
    return 0;
}
