#pragma once
// tarvic-bench: each benchmark registers itself under a name; `tarvic-bench <name> [args]`
// runs it and prints its figures, one line per case.
#include <functional>
#include <map>
#include <string>

using BenchFn = std::function<int(int argc, char** argv)>;

std::map<std::string, BenchFn>& benchRegistry();

struct BenchRegistrar {
    BenchRegistrar(const char* name, BenchFn fn) { benchRegistry()[name] = std::move(fn); }
};

#define TARVIC_BENCH(name, fn) static BenchRegistrar bench_registrar_##fn(name, fn)
