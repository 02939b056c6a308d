#pragma once
// Every benchmark answers --help (or -h) with its usage on standard output and exit status 0.

#include <cstdio>
#include <cstring>

namespace bench {

inline bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

// Prints the usage text when asked for it; true when it did (the caller then ends with status 0).
// Benchmarks built on Google Benchmark print their text and then let benchmark::Initialize list its
// own options and end the program.
inline bool printedUsage(int argc, char** argv, const char* usage)
{
    if (!asksForHelp(argc, argv))
        return false;
    std::fputs(usage, stdout);
    std::fflush(stdout);
    return true;
}

} // namespace bench
