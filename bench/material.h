#pragma once
// What the engine benchmarks share: the processor time of the process, audio material read from a
// WAV file, and the median of a series.

#include <sndfile.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifndef QUILTRA_DRUMLOOP
#define QUILTRA_DRUMLOOP "data/drumloop.wav"
#endif

namespace bench {

// The processor time of this process: on a busy machine, wall-clock time also counts the time the
// process waits for a processor.
inline double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

using Channels = std::vector<std::vector<float>>;

// Both channels of the file (a mono file gives the same samples twice), looped to `frames` frames.
inline bool readMaterial(const char* path, size_t frames, Channels& out)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (f == nullptr)
    {
        std::fprintf(stderr, "cannot open %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    if (info.frames <= 0 || info.channels <= 0)
    {
        std::fprintf(stderr, "%s holds no audio\n", path);
        sf_close(f);
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    if (got <= 0)
    {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    const size_t fileFrames = static_cast<size_t>(got);
    const size_t stride = static_cast<size_t>(info.channels);
    out.assign(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
    {
        const size_t j = (i % fileFrames) * stride;
        out[0][i] = interleaved[j];
        out[1][i] = interleaved[j + (stride > 1 ? 1 : 0)];
    }
    return true;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace bench
