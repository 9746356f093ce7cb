// The STM32/GD32 engine against a target that answers with any bytes (Get's command
// list, the identity, the flash-size and option words among them): the run ends in one
// of the engine's outcomes, takes only received bytes and writes nothing after the port
// has failed (FakeLink checks both). Option bit 3 allows retries with a recovery that
// synchronises again; bit 4 drives the steps a command-line flasher puts together (the
// units of the part's layout erased one by one, a read, read protection). An input that
// ends in kFrameMark carries the frame sizes in the two bytes before it (any values: the
// engine brings them into range); without it the sizes are the defaults.
#include <algorithm>

#include "EngineInput.h"
#include "FakeLink.h"
#include "FuzzSupport.h"
#include "isp/Stm32Engine.h"

namespace {

void steps(isp::Stm32Engine& engine)
{
    using namespace isp::stm32;
    if (engine.synchronise() || engine.getCommands() || engine.getVersion() || engine.getId())
        return;
    FUZZ_CHECK(engine.commands().size() <= 256);
    const std::uint8_t erase = engine.eraseCommand();
    FUZZ_CHECK(erase == 0 || erase == kErase || erase == kExtendedErase);
    if (engine.readFlashSize())
        return;
    FUZZ_CHECK(engine.flashSize() % 1024 == 0);
    if (const FlashLayout* layout = engine.layout()) {
        FUZZ_CHECK(layout->productId == engine.productId());
        std::vector<std::uint16_t> units;
        // A part may report more than its row describes: only the row's units are named.
        const std::uint64_t size = std::min<std::uint64_t>(layoutSize(*layout), engine.flashSize() ? engine.flashSize() : ~0u);
        FUZZ_CHECK(unitsCovering(*layout, 0, std::uint32_t(std::min<std::uint64_t>(size, 70000)), units));
        if (engine.erasePages(units))
            return;
    }
    std::vector<std::uint8_t> out;
    if (engine.readMemory(0x08000001, 300, out))
        return;
    FUZZ_CHECK(out.size() == 300);
    engine.readoutProtect();
}

constexpr std::uint8_t kFrameMark = 0xF5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t readFrame = isp::stm32::kBlockSize, writeFrame = isp::stm32::kBlockSize;
    if (size >= 9 && data[size - 1] == kFrameMark) {
        readFrame = data[size - 3] == 0 ? 300 : data[size - 3];
        writeFrame = std::uint32_t(data[size - 2]) * 2;
        size -= 3;
    }
    fuzz::EngineInput in;
    if (!fuzz::readEngineInput(data, size, in))
        return 0;
    fuzz::FakeLink link(in.stream, in.cutSeed, in.stopAt, in.failAt);
    fuzz::CheckedEvents events;
    isp::Stm32Options options;
    // Fewer synchronisation ticks than a real run allows: the same loop, a quicker end.
    options.syncTickLimit = 100;
    options.verify = in.options & 1;
    options.resyncAfterErase = in.options & 2;
    if (in.options & 4) {
        // Waits with a limit, as a command-line flasher runs them.
        options.answerTimeoutMs = 100;
        options.eraseTimeoutMs = 1000;
    }
    if (in.options & 8)
        options.retries = 2;
    options.readFrame = readFrame;
    options.writeFrame = writeFrame;
    isp::Stm32Engine engine(link, events, options);
    FUZZ_CHECK(engine.readFrame() >= 1 && engine.readFrame() <= isp::stm32::kBlockSize);
    FUZZ_CHECK(engine.writeFrame() >= 4 && engine.writeFrame() <= isp::stm32::kBlockSize);
    FUZZ_CHECK(engine.writeFrame() % 4 == 0 && engine.writeFrame() <= std::max(writeFrame, 4u));
    FUZZ_CHECK(readFrame > isp::stm32::kBlockSize || engine.readFrame() == readFrame);
    if (in.options & 8)
        engine.setRecovery([&engine] { return engine.synchronise(); });
    if (in.options & 16) {
        steps(engine);
        return 0;
    }
    const isp::HexImage image = fuzz::engineImage(in.options);
    const isp::Outcome outcome = engine.run(image);
    using isp::Outcome;
    fuzz::checkOutcome(outcome,
                       {Outcome::Finished, Outcome::CannotConnect, Outcome::DataCheckError, Outcome::UserAbort,
                        Outcome::VerifyError, Outcome::SerialError, Outcome::NoAnswer, Outcome::ImageRefused},
                       options.answerTimeoutMs != isp::ByteLink::kNoTimeLimit);
    // Refused only for an image larger than the flash the part reported.
    if (outcome == Outcome::ImageRefused)
        FUZZ_CHECK(engine.flashSize() != 0 && image.length > engine.flashSize());
    if (outcome == Outcome::VerifyError)
        FUZZ_CHECK(options.verify);
    FUZZ_CHECK(engine.retriesUsed() <= 0 || options.retries > 0);
    return 0;
}
