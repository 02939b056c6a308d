#pragma once
// Blocks of 512 frames through a prepared instance, as a host's audio thread sends them.

#include <algorithm>
#include <functional>

#include "host.h"
#include "planar.h"

namespace vh {

using testsupport::allFinite;
using testsupport::Planar;
using testsupport::sameBits;

// `first` goes with the first block; `afterEach` (when given) runs after every block, as a host
// reads the block's outputs.
inline Planar processBlocks(Instance& plugin, const Planar& input, ParameterChanges* first = nullptr,
                            const std::function<void()>& afterEach = {})
{
    const size_t frames = input[0].size();
    Planar out(2, std::vector<float>(frames));
    Planar scratch(2, std::vector<float>(512));
    ProcessContext context{};
    context.state = kTempoValid | kPlaying;
    context.tempo = 120.0;
    context.sampleRate = 44100.0;
    for (size_t at = 0; at < frames; at += 512)
    {
        const int n = int(std::min<size_t>(512, frames - at));
        float* ins[2];
        float* outs[2];
        for (size_t c = 0; c < 2; ++c)
        {
            std::copy_n(input[c].begin() + std::ptrdiff_t(at), n, scratch[c].begin());
            ins[c] = scratch[c].data();
            outs[c] = out[c].data() + at;
        }
        context.projectTimeSamples = int64_t(at);
        EXPECT_EQ(plugin.process(ins, 2, outs, 2, n, at == 0 ? first : nullptr, &context), result::ok);
        if (afterEach)
            afterEach();
    }
    return out;
}

} // namespace vh
