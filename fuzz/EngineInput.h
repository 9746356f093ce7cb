#pragma once
// How the engine targets read their input: six bytes of set-up, then what the target
// sends back. Byte 0: option bits; byte 1: where the received stream is cut into
// bursts; bytes 2-3 and 4-5: the link operation at which the user stops and at which
// the port fails (0: never).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "FuzzSupport.h"
#include "isp/HexImage.h"
#include "isp/Run.h"

namespace fuzz {

struct EngineInput {
    std::uint8_t options = 0;
    std::uint32_t cutSeed = 0;
    unsigned stopAt = 0, failAt = 0;
    std::vector<std::uint8_t> stream;
};

inline bool readEngineInput(const std::uint8_t* data, std::size_t size, EngineInput& in)
{
    if (size < 6)
        return false;
    in.options = data[0];
    in.cutSeed = data[1];
    in.stopAt = unsigned(data[2]) << 8 | data[3];
    in.failAt = unsigned(data[4]) << 8 | data[5];
    in.stream.assign(data + 6, data + size);
    return true;
}

// A small image of one of a few sizes around the block sizes (option bits 5-7).
inline isp::HexImage engineImage(std::uint8_t options)
{
    static const std::uint32_t sizes[] = {0, 1, 127, 128, 255, 256, 257, 1030};
    isp::HexImage image;
    image.length = sizes[options >> 5];
    image.bytes.resize(image.length);
    for (std::uint32_t i = 0; i < image.length; ++i)
        image.bytes[i] = std::uint8_t(i * 7 + 3);
    return image;
}

// The run ended in one of the engine's outcomes; in "no answer" only where its waits
// have a limit.
inline void checkOutcome(isp::Outcome outcome, std::initializer_list<isp::Outcome> engineOutcomes, bool waitsLimited)
{
    // Where a seed ends, for whoever writes new seeds.
    if (std::getenv("FUZZ_SHOW_OUTCOME"))
        std::fprintf(stderr, "outcome %s\n", isp::outcomeName(outcome));
    FUZZ_CHECK(std::find(engineOutcomes.begin(), engineOutcomes.end(), outcome) != engineOutcomes.end());
    if (outcome == isp::Outcome::NoAnswer)
        FUZZ_CHECK(waitsLimited);
}

// Notes must describe the run that is going on: blocks inside the padded image.
class CheckedEvents : public isp::RunEvents {
public:
    void note(const isp::Note& note) override
    {
        if (note.kind == isp::NoteKind::BlockWritten)
            FUZZ_CHECK(note.value < note.value2);
        if (note.kind == isp::NoteKind::BlockPhaseStart)
            padded = note.value;
    }
    std::uint32_t padded = 0;
};

} // namespace fuzz
