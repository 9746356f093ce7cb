/*
 * Holds the message language in one file-level flag set by setChinese, reads from the environment
 * whether the locale is Chinese, and formats printf-style text into a std::string.
 */
#include "cli/clitext.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace cli {

namespace {
bool g_chinese = false;
}

bool localeIsChinese()
{
    // Only the first non-empty variable decides, so LC_ALL=C with LANG=zh_CN gives false.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return std::strncmp(v, "zh", 2) == 0;
    }
    return false;
}

void setChinese(bool on) { g_chinese = on; }
bool chinese() { return g_chinese; }

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    char small[512];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (std::size_t(n) < sizeof small) {
        out.assign(small, std::size_t(n));
    } else {
        out.resize(std::size_t(n) + 1);
        // The copy made before the first pass is used here, because the first pass consumed args.
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(std::size_t(n));
    }
    va_end(again);
    return out;
}

} // namespace cli
