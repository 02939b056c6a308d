#pragma once
// What the VST2 host-level tests share: the library under test, a test signal, and a render of a
// prepared effect in a given block pattern through one of the three audio paths.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "planar.h"
#include "v2host.h"
#include "random.h"

namespace v2h::test {

using testsupport::allFinite;
using testsupport::sameBits;

inline const char* const kLibrary = QUILTRA_VST2_LIBRARY;
constexpr int kParams = 20;
constexpr int kPrograms = 10;
// Only the Windows library makes the editor's window (the host-level tests run the Windows and the
// Linux builds): it alone offers the host an editor.
#if defined(_WIN32)
constexpr bool kEditorWindow = true;
#else
constexpr bool kEditorWindow = false;
#endif

// Decaying noise bursts over a low tone: attacks and tails for the shaper to work on.
inline Planar testSignal(int channels, size_t frames, uint32_t seed = 12345)
{
    Planar out(static_cast<size_t>(channels), std::vector<float>(frames));
    testsupport::Xorshift32 xorshift(seed);
    for (size_t i = 0; i < frames; ++i)
    {
        double noise = xorshift.bipolarDouble();
        double t = double(i % 5513) / 44100.0;
        double s = 0.6 * noise * std::exp(-t * 40.0) + 0.2 * std::sin(double(i) * 0.0157);
        for (int c = 0; c < channels; ++c)
            out[size_t(c)][i] = float(c == 0 ? s : s * 0.8);
    }
    return out;
}

// Blocks cycling through `sizes` through a prepared effect; outputs start as `fill` (which the
// accumulating path adds to). In place, the host's input buffers are also its outputs.
inline Planar runBlocks(Plugin& p, const Planar& input, std::initializer_list<int> sizes, Plugin::Path path,
                        bool inPlace = false, float fill = 0.0f)
{
    const size_t channels = input.size(), frames = input[0].size();
    Planar out(channels, std::vector<float>(frames, fill));
    int biggest = std::max(1, *std::max_element(sizes.begin(), sizes.end()));
    Planar scratch(channels, std::vector<float>(static_cast<size_t>(biggest)));
    std::vector<float*> ins(channels), outs(channels);
    size_t k = 0;
    for (size_t at = 0; at < frames; ++k)
    {
        int n = int(std::min<size_t>(size_t(*(sizes.begin() + std::ptrdiff_t(k % sizes.size()))), frames - at));
        for (size_t c = 0; c < channels; ++c)
        {
            std::copy_n(input[c].begin() + std::ptrdiff_t(at), n, scratch[c].begin());
            ins[c] = scratch[c].data();
            outs[c] = out[c].data() + at;
        }
        if (inPlace)
        {
            // The host's buffer holds the input and receives the output (replacing paths).
            for (size_t c = 0; c < channels; ++c)
                outs[c] = ins[c];
        }
        p.process(path, ins.data(), outs.data(), int(channels), int(channels), n);
        if (inPlace)
            for (size_t c = 0; c < channels; ++c)
                std::copy_n(scratch[c].begin(), n, out[c].begin() + std::ptrdiff_t(at));
        at += size_t(n);
    }
    return out;
}

} // namespace v2h::test
