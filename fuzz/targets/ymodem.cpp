// The YMODEM header parser and the receive engine against a sender that sends any bytes:
// block 0's name is safe whenever it is taken, a file never gets more bytes than its
// header gave, every file begun is finished once, the run ends, and its result (outcome,
// files, their names and bytes) does not depend on how the stream is cut into reads.
#include <algorithm>
#include <string>

#include "EngineInput.h"
#include "FakeLink.h"
#include "FuzzSupport.h"
#include "xmodem/Modem.h"

namespace {

bool safeName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

void checkHeader(const std::uint8_t* data, std::size_t size)
{
    const xmodem::YmodemHeader h = xmodem::parseYmodemHeader(data, size);
    FUZZ_CHECK(h.raw.size() <= size);
    if (h.end) {
        FUZZ_CHECK(h.valid && size > 0 && data[0] == 0);
        return;
    }
    FUZZ_CHECK(h.valid == (h.problem == xmodem::NameProblem::None));
    if (h.valid)
        FUZZ_CHECK(safeName(h.name));
    if (h.sizeKnown)
        FUZZ_CHECK(h.size < 1000000000000000ull);
}

// Keeps the files in memory and holds the engine to the sink's contract.
class CheckedSink : public xmodem::Sink {
public:
    explicit CheckedSink(bool ymodem) : ymodem_(ymodem) {}

    std::string refuseName(const std::string& name) override
    {
        FUZZ_CHECK(!open_);
        FUZZ_CHECK(safeName(name));
        // A folder that cannot hold long names.
        return name.size() > 200 ? "File name too long" : "";
    }
    bool begin(const std::string& name, std::uint64_t size) override
    {
        FUZZ_CHECK(!open_);
        FUZZ_CHECK(ymodem_ ? safeName(name) : name.empty());
        FUZZ_CHECK(name.size() <= 200);
        open_ = true;
        size_ = size;
        names.push_back(name);
        data.clear();
        return true;
    }
    bool write(const std::uint8_t* bytes, std::size_t n) override
    {
        FUZZ_CHECK(open_);
        FUZZ_CHECK(n > 0 && n <= 1024);
        data.insert(data.end(), bytes, bytes + n);
        // A header with a size bounds the file (a size of 0 may also mean none given).
        if (ymodem_ && size_ > 0)
            FUZZ_CHECK(data.size() <= size_);
        return true;
    }
    bool finish(bool ok) override
    {
        FUZZ_CHECK(open_);
        open_ = false;
        if (ok)
            files.push_back(data);
        return true;
    }
    bool open() const { return open_; }

    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> files;
    std::vector<std::uint8_t> data;

private:
    bool ymodem_;
    bool open_ = false;
    std::uint64_t size_ = 0;
};

struct Run {
    xmodem::Result result;
    std::vector<std::string> names;
    std::vector<std::vector<std::uint8_t>> files;
};

// longWaits: time limits no stream reaches, so only the bytes (not the paper time the
// cuts take) decide.
Run receive(const fuzz::EngineInput& in, std::uint32_t cutSeed, bool longWaits)
{
    const bool ymodem = !(in.options & 1);
    fuzz::FakeLink link(in.stream, cutSeed, in.stopAt, in.failAt);
    CheckedSink sink(ymodem);
    xmodem::Options o;
    o.checksumOnly = in.options & 2;
    if (longWaits) {
        o.blockTimeoutMs = o.startIntervalMs = o.charTimeoutMs = 1 << 24;
    } else {
        o.charTimeoutMs = 10;
        o.startIntervalMs = 30;
        o.blockTimeoutMs = 100;
    }
    Run run;
    run.result = xmodem::receive(link, ymodem ? xmodem::Protocol::Ymodem : xmodem::Protocol::Xmodem, sink, {}, o);
    FUZZ_CHECK(!sink.open());
    FUZZ_CHECK(link.taken() <= in.stream.size());
    const xmodem::Outcome out = run.result.outcome;
    if (out == xmodem::Outcome::Done)
        FUZZ_CHECK(run.result.files == int(sink.files.size()));
    if (out == xmodem::Outcome::BadName)
        FUZZ_CHECK(ymodem && run.result.nameProblem != xmodem::NameProblem::None);
    FUZZ_CHECK(out != xmodem::Outcome::DiskFull);  // this sink never fails
    std::uint64_t bytes = 0;
    for (const auto& f : sink.files)
        bytes += f.size();
    FUZZ_CHECK(bytes <= run.result.bytes);
    run.names = sink.names;
    run.files = sink.files;
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EngineInput in;
    if (!fuzz::readEngineInput(data, size, in))
        return 0;
    checkHeader(in.stream.data(), std::min<std::size_t>(in.stream.size(), 1024));
    // Twice, cut differently (bursts never beyond what is waited for): the same result.
    const Run a = receive(in, in.cutSeed & ~1u, true);
    const Run b = receive(in, (in.cutSeed * 7 + 2) & ~1u, true);
    FUZZ_CHECK(a.result.outcome == b.result.outcome);
    FUZZ_CHECK(a.result.bytes == b.result.bytes && a.result.files == b.result.files);
    FUZZ_CHECK(a.names == b.names && a.files == b.files);
    // And with the usual short waits and bursts that may bring more than asked for.
    receive(in, in.cutSeed | 1u, false);
    return 0;
}
