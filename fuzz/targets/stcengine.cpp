// The STC15/IAP15 engine against a target that answers with any bytes: the run ends in
// one of the engine's outcomes, takes only received bytes and writes nothing after the
// port has failed (FakeLink checks both), and it connects only on a whole status frame
// that ends with 0x16, whatever came before or around it. The part is waited for
// without a limit, so on a quiet line the run ends when the user stops it.
//
// Input: the engine set-up bytes (EngineInput), one shape byte, then the bytes. Shape 0:
// the bytes are what the part sends, as they are. Otherwise they are built into a
// power-on as a part gives it, with the faults the shape picks:
//   bits 0-1  stray bytes before the status frame: none, a few, many, a lone 0x46
//   bit 2     the status frame's end byte is the next input byte (0x17 when that is 0x16)
//   bit 3     the status frame is cut after a number of bytes the input gives
//   bit 4     input bytes are put inside the status frame
//   bit 5     a good status frame follows the first one
//   bit 6     good answers to every command and block follow
//   bit 7     the rest of the input follows the answers
#include <cstring>

#include "EngineInput.h"
#include "FakeLink.h"
#include "FuzzSupport.h"
#include "isp/StcEngine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes targetFrame(const Bytes& payload, std::uint8_t end = isp::stc::kEnd)
{
    const std::size_t length = payload.size() + 6;
    Bytes f = {0x46, 0xB9, 0x68, std::uint8_t(length >> 8), std::uint8_t(length)};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint16_t sum = 0;
    for (std::size_t i = 2; i < f.size(); ++i)
        sum = std::uint16_t(sum + f[i]);
    f.insert(f.end(), {std::uint8_t(sum >> 8), std::uint8_t(sum), end});
    return f;
}

// Reads input bytes one at a time; 0 once they run out.
struct Source {
    const Bytes& in;
    std::size_t at = 0;
    std::uint8_t next() { return at < in.size() ? in[at++] : 0; }
    Bytes take(std::size_t n)
    {
        Bytes b;
        while (n-- > 0 && at < in.size())
            b.push_back(in[at++]);
        return b;
    }
};

Bytes shapedStream(std::uint8_t shape, const Bytes& input, std::uint32_t imageLength)
{
    Source src{input};
    Bytes out;
    switch (shape & 3) {
    case 1: {
        const Bytes b = src.take(1 + src.next() % 12);
        out.insert(out.end(), b.begin(), b.end());
        break;
    }
    case 2: {
        const Bytes b = src.take(16 + src.next() % 48);
        out.insert(out.end(), b.begin(), b.end());
        break;
    }
    case 3:
        out.push_back(0x46);
        break;
    default:
        break;
    }
    Bytes payload = src.take(12 + src.next() % 30);
    payload.resize(std::max<std::size_t>(payload.size(), 12), 0x00);
    std::uint8_t end = isp::stc::kEnd;
    if (shape & 4) {
        end = src.next();
        if (end == isp::stc::kEnd)
            end = 0x17;
    }
    Bytes status = targetFrame(payload, end);
    if (shape & 16) {
        const std::size_t at = src.next() % status.size();
        const Bytes inside = src.take(1 + src.next() % 8);
        status.insert(status.begin() + std::ptrdiff_t(at), inside.begin(), inside.end());
    }
    if (shape & 8)
        status.resize(src.next() % status.size());
    out.insert(out.end(), status.begin(), status.end());
    if (shape & 32) {
        const Bytes good = targetFrame(Bytes(14, 0x11));
        out.insert(out.end(), good.begin(), good.end());
    }
    if (shape & 64) {
        auto answer = [&](const Bytes& payload) {
            const Bytes f = targetFrame(payload);
            out.insert(out.end(), f.begin(), f.end());
        };
        answer({0x01});
        answer({0x05});
        answer({0x03, 0, 0, 0, 0, 0, 0, 0});
        std::uint8_t code = isp::stc::kFirstBlock;
        for (std::uint32_t offset = 0; offset < imageLength; offset += isp::stc::kBlockSize) {
            answer({code, 0x54});
            code = isp::stc::kNextBlock;
        }
    }
    if (shape & 128) {
        const Bytes rest = src.take(input.size());
        out.insert(out.end(), rest.begin(), rest.end());
    }
    return out;
}

// Remembers how far the part's bytes had been taken when the engine reported the
// status frame's frequency.
class SyncEvents : public fuzz::CheckedEvents {
public:
    explicit SyncEvents(const fuzz::FakeLink& link) : link_(link) {}
    void note(const isp::Note& n) override
    {
        fuzz::CheckedEvents::note(n);
        if (n.kind == isp::NoteKind::Frequency && takenAtFrequency == 0)
            takenAtFrequency = link_.taken();
        if (n.kind == isp::NoteKind::Connected)
            connected = true;
    }
    std::size_t takenAtFrequency = 0;
    bool connected = false;

private:
    const fuzz::FakeLink& link_;
};

// A whole status frame (room for the frequency, end byte 0x16) with this frequency ends
// within the first `taken` bytes.
bool goodFrameWithin(const Bytes& stream, std::size_t taken, std::uint32_t hz)
{
    for (std::size_t p = 0; p + 5 <= taken; ++p) {
        if (stream[p] != 0x46 || stream[p + 1] != 0xB9 || stream[p + 2] != 0x68 || stream[p + 3] != 0x00)
            continue;
        const std::size_t length = stream[p + 4];
        if (length < 6 + isp::stc::kMinStatusPayload || p + length + 2 > taken || stream[p + length + 1] != 0x16)
            continue;
        std::uint32_t f = 0;
        for (std::size_t i = 0; i < 4; ++i)
            f = f << 8 | stream[p + 5 + isp::stc::kFrequencyAt + i];
        if (f == hz)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EngineInput in;
    if (!fuzz::readEngineInput(data, size, in) || in.stream.empty())
        return 0;
    const std::uint8_t shape = in.stream[0];
    const Bytes input(in.stream.begin() + 1, in.stream.end());
    const isp::HexImage image = fuzz::engineImage(in.options);
    const Bytes stream = shape == 0 ? input : shapedStream(shape, input, image.paddedSize(isp::stc::kBlockSize));

    fuzz::FakeLink link(stream, in.cutSeed, in.stopAt, in.failAt);
    SyncEvents events(link);
    isp::StcOptions options;
    options.speedByte = isp::stc::kSpeeds[(in.options >> 1) % 3].speedByte;
    if (in.options & 1) {
        options.answerTimeoutMs = 100;
        options.eraseTimeoutMs = 1000;
    }
    isp::StcEngine engine(link, events, options);
    const isp::Outcome outcome = engine.run(image);
    using isp::Outcome;
    fuzz::checkOutcome(outcome,
                       {Outcome::Finished, Outcome::CannotConnect, Outcome::DataCheckError, Outcome::UserAbort,
                        Outcome::SerialError, Outcome::NoAnswer, Outcome::ImageRefused},
                       options.answerTimeoutMs != isp::ByteLink::kNoTimeLimit);
    // Connected only on a good status frame, and its frequency is the one reported.
    if (events.connected) {
        FUZZ_CHECK(events.takenAtFrequency > 0);
        FUZZ_CHECK(goodFrameWithin(stream, events.takenAtFrequency, engine.frequency()));
    }
    return 0;
}
