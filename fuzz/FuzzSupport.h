#pragma once
// What the fuzz targets share. A property that fails aborts the run loudly, so libFuzzer
// keeps the input as a crash and the replay test of the normal build fails on it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, \
                         #cond);                                                           \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

namespace fuzz {

// A QApplication on the offscreen platform, made once for the whole run (widgets need
// one; it is never deleted, as the process ends with the run).
void startApplication(int* argc, char*** argv);

// A small deterministic sequence drawn from a seed taken off the input, so one input
// always cuts the same way.
class Cuts {
public:
    explicit Cuts(std::uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
    std::uint32_t next(std::uint32_t bound)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return bound ? state_ % bound : 0;
    }

private:
    std::uint32_t state_;
};

} // namespace fuzz
