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
    // Where a seed ends, for whoever writes new seeds.
    if (std::getenv("FUZZ_SHOW_OUTCOME"))
        std::fprintf(stderr, "outcome %s\n", isp::outcomeName(outcome));
    switch (outcome) {
    case isp::Outcome::Finished:
    case isp::Outcome::CannotConnect:
    case isp::Outcome::DataCheckError:
    case isp::Outcome::UserAbort:
    case isp::Outcome::SerialError:
    case isp::Outcome::NoAnswer:
    case isp::Outcome::ImageRefused:
        break;
    default:
        FUZZ_CHECK(!"an outcome the engine does not have");
    }
    if (outcome == isp::Outcome::NoAnswer)
        FUZZ_CHECK(options.answerTimeoutMs != isp::ByteLink::kNoTimeLimit);
    return 0;
}
