// The STM32/GD32 engine against a target that answers with any bytes: the run ends in
// one of the engine's outcomes, takes only received bytes and writes nothing after the
// port has failed (FakeLink checks both).
#include "EngineInput.h"
#include "FakeLink.h"
#include "FuzzSupport.h"
#include "isp/Stm32Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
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
    isp::Stm32Engine engine(link, events, options);
    const isp::Outcome outcome = engine.run(fuzz::engineImage(in.options));
    using isp::Outcome;
    fuzz::checkOutcome(outcome,
                       {Outcome::Finished, Outcome::CannotConnect, Outcome::DataCheckError, Outcome::UserAbort,
                        Outcome::VerifyError, Outcome::SerialError, Outcome::NoAnswer},
                       options.answerTimeoutMs != isp::ByteLink::kNoTimeLimit);
    if (outcome == Outcome::VerifyError)
        FUZZ_CHECK(options.verify);
    return 0;
}
