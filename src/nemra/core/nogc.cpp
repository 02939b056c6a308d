#include "nemra/core/nogc.h"

#include <cstdio>

namespace nemra {

void fatalStop(const char* reason) noexcept
{
    char line[256];
    std::snprintf(line, sizeof line, "nemra: fatal: %s\n", reason != nullptr ? reason : "unknown failure");
    std::fputs(line, stderr);
    std::fflush(stderr);
#if defined(_WIN32)
    debugLog(line); // the debugger's output; elsewhere debugLog is the error output written above
#endif
    std::abort();
}

} // namespace nemra
