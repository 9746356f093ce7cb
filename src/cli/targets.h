#pragma once
// One entry per target family; each returns the exit status.
#include "cli/console.h"
#include "cli/options.h"

namespace cli {

int runStm32(Console& console, const Options& options);
int runStc(Console& console, const Options& options);

} // namespace cli
