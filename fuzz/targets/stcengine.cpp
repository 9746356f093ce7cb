// The STC15/IAP15 engine against a target that answers with any bytes: the run ends in
// one of the engine's outcomes, takes only received bytes and writes nothing after the
// port has failed (FakeLink checks both). The part is waited for without a limit, so on
// a quiet line the run ends when the user stops it.
#include "EngineInput.h"
#include "FakeLink.h"
#include "FuzzSupport.h"
#include "isp/StcEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EngineInput in;
    if (!fuzz::readEngineInput(data, size, in))
        return 0;
    fuzz::FakeLink link(in.stream, in.cutSeed, in.stopAt, in.failAt);
    fuzz::CheckedEvents events;
    isp::StcOptions options;
    options.speedByte = isp::stc::kSpeeds[(in.options >> 1) % 3].speedByte;
    if (in.options & 1) {
        options.answerTimeoutMs = 100;
        options.eraseTimeoutMs = 1000;
    }
    isp::StcEngine engine(link, events, options);
    const isp::Outcome outcome = engine.run(fuzz::engineImage(in.options));
    using isp::Outcome;
    fuzz::checkOutcome(outcome,
                       {Outcome::Finished, Outcome::CannotConnect, Outcome::DataCheckError, Outcome::UserAbort,
                        Outcome::SerialError, Outcome::NoAnswer, Outcome::ImageRefused},
                       options.answerTimeoutMs != isp::ByteLink::kNoTimeLimit);
    return 0;
}
