// The flasher's command line as a user may type it: the input is split into arguments at
// newlines (a NUL ends an argument too), parsed, and the result is either an error message
// or options that hold together: no two options that exclude each other, numbers in
// their ranges, a reset sequence within its limits. The number and reset-sequence readers
// are also fed the whole input on their own.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cli/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace cli;
    if (size > 4096)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::uint32_t number = 0;
    const NumberProblem problem = readNumber(input, number);
    if (problem == NumberProblem::None) {
        // Read back from its own decimal and hex spelling.
        std::uint32_t again = 0;
        FUZZ_CHECK(parseNumber(std::to_string(number), again) && again == number);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", number);
        FUZZ_CHECK(parseNumber(hex, again) && again == number);
    } else {
        FUZZ_CHECK(!parseNumber(input, number));
    }
    ResetSequence sequence;
    std::string error;
    if (parseResetSequence(input, sequence, error)) {
        bool breakOn = false;
        for (const LineStep& s : sequence.enter)
            if (s.kind == LineStep::Kind::Break)
                breakOn = s.on;
        FUZZ_CHECK(!breakOn);
        for (const auto* part : {&sequence.enter, &sequence.leave}) {
            for (const LineStep& s : *part)
                FUZZ_CHECK(s.kind != LineStep::Kind::Wait || (s.ms >= 0 && s.ms <= 10000));
            FUZZ_CHECK(sequenceWaitMs(*part) >= 0);
        }
    } else {
        FUZZ_CHECK(!error.empty());
    }

    std::vector<std::string> args{"tarvic-isp"};
    std::string current;
    for (char c : input) {
        if (c == '\n' || c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    const ParsedOptions parsed = parseOptions(int(args.size()), argv.data());
    if (!parsed.error.empty())
        return 0;
    const Options& o = parsed.options;
    if (o.help || o.version)
        return 0;
    FUZZ_CHECK(o.target == Target::Stm32 || o.target == Target::Stc);
    FUZZ_CHECK(o.target == Target::Stm32 || (o.readFrame == 256 && o.writeFrame == 256));
    FUZZ_CHECK(!o.port.empty());
    FUZZ_CHECK(o.baud >= 110 && o.baud <= 50000000);
    FUZZ_CHECK(o.retries >= 0 && o.retries <= 100);
    FUZZ_CHECK(validMode(o.mode));
    FUZZ_CHECK(!(o.goGiven && !o.go));
    FUZZ_CHECK(!(o.resetGiven && !o.reset));
    FUZZ_CHECK(!(o.verify && !o.readFile.empty()));
    FUZZ_CHECK(!o.verify || !o.file.empty());
    FUZZ_CHECK(!(o.noErase && o.massErase));
    FUZZ_CHECK(!(o.readProtect && o.unprotect));
    FUZZ_CHECK(!o.readProtect || o.confirm);
    FUZZ_CHECK(!(o.addressGiven && o.startPageGiven));
    FUZZ_CHECK(!o.lengthGiven || (o.length > 0 && std::uint64_t(o.address) + o.length <= 0x100000000ull));
    FUZZ_CHECK(o.file != "-" || o.format != Options::Format::ByName);
    FUZZ_CHECK(!o.massErase || !o.file.empty());
    FUZZ_CHECK(!o.eraseOnly || !(o.addressGiven || o.startPageGiven) || o.lengthGiven);
    FUZZ_CHECK(!o.noErase || !o.file.empty());
    FUZZ_CHECK(!o.addressGiven || !binaryImage(o) || o.file.empty() || o.address % 4 == 0);
    for (const auto* part : {&o.resetSequence.enter, &o.resetSequence.leave})
        for (const LineStep& s : *part)
            FUZZ_CHECK(s.kind != LineStep::Kind::Wait || (s.ms >= 0 && s.ms <= 10000));
    // The part is spoken to only with TX free.
    bool breakOn = false;
    for (const LineStep& s : o.resetSequence.enter)
        if (s.kind == LineStep::Kind::Break)
            breakOn = s.on;
    FUZZ_CHECK(!breakOn);
    FUZZ_CHECK(o.readFrame >= 1 && o.readFrame <= 256);
    FUZZ_CHECK(o.writeFrame >= 4 && o.writeFrame <= 256 && o.writeFrame % 4 == 0);
    const int actions = int(!o.file.empty()) + int(!o.readFile.empty()) + int(o.eraseOnly) + int(o.info)
                        + int(o.crc && o.file.empty());
    FUZZ_CHECK(actions <= 1);
    if (o.target == Target::Stc) {
        FUZZ_CHECK(o.baud == 115200 || o.baud == 230400 || o.baud == 460800);
        FUZZ_CHECK(!o.file.empty());
        FUZZ_CHECK(o.readFile.empty() && !o.verify && !o.info && !o.eraseOnly && !o.crc && !o.noErase
                   && !o.readProtect && o.retries == 0 && !o.noSync && o.mode == "8e1" && !o.startPageGiven
                   && o.format != Options::Format::Bin);
    }
    return 0;
}
