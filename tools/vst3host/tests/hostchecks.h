#pragma once
// What the host-level tests of every format check alike: a bypass that stays in time with the
// reported latency, and renders that do not depend on the floating-point state of the calling thread.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "planar.h"

namespace vh {

using testsupport::allFinite;
using testsupport::Planar;
using testsupport::sameBits;

// One block through a plug-in instance under test: bypass set as given before the block, `frames`
// planar frames from `in` to `out`. Returns the latency in samples that the host reads after it.
using BlockRenderer = std::function<int(float* const* in, float* const* out, int channels, int frames, bool bypass)>;

// How a bypass render goes: the block sizes (cycled) and the frames at which bypass switches, in
// order on, off, on, off. A switch takes effect at the first block that starts at or after it.
struct BypassSchedule
{
    std::string name;
    std::vector<int> blocks;
    std::vector<size_t> switches;
};

// Block sizes (cycled) until `frames` are covered.
inline std::vector<int> blockSizes(const std::vector<int>& cycle, size_t frames)
{
    std::vector<int> out;
    for (size_t done = 0, k = 0; done < frames; ++k)
    {
        const int n = int(std::min<size_t>(size_t(cycle[k % cycle.size()]), frames - done));
        out.push_back(n);
        done += size_t(n);
    }
    return out;
}

struct BypassRender
{
    Planar output;
    std::vector<std::pair<size_t, size_t>> bypassed; // [start, end) of each bypassed stretch
    std::vector<int> latencies;                      // read after every block
};

inline BypassRender renderWithBypass(const BlockRenderer& render, const Planar& input, const BypassSchedule& s,
                                     bool useSwitches = true)
{
    const size_t channels = input.size(), frames = input[0].size();
    BypassRender r;
    r.output.assign(channels, std::vector<float>(frames, 0.0f));
    Planar scratch(channels);
    std::vector<float*> ins(channels), outs(channels);
    size_t at = 0, next = 0;
    bool bypass = false;
    for (int n : blockSizes(s.blocks, frames))
    {
        while (useSwitches && next < s.switches.size() && s.switches[next] <= at)
        {
            bypass = !bypass;
            if (bypass)
                r.bypassed.push_back({at, frames});
            else
                r.bypassed.back().second = at;
            ++next;
        }
        for (size_t c = 0; c < channels; ++c)
        {
            // The host's buffer holds the input and receives the output: the plug-in must cope.
            scratch[c].assign(input[c].begin() + std::ptrdiff_t(at), input[c].begin() + std::ptrdiff_t(at) + n);
            ins[c] = scratch[c].data();
            outs[c] = scratch[c].data();
        }
        r.latencies.push_back(render(ins.data(), outs.data(), int(channels), n, bypass));
        for (size_t c = 0; c < channels; ++c)
            std::copy(scratch[c].begin(), scratch[c].end(), r.output[c].begin() + std::ptrdiff_t(at));
        at += size_t(n);
    }
    return r;
}

inline double peakIn(const Planar& p, size_t from, size_t to)
{
    double peak = 0.0;
    for (const auto& ch : p)
        for (size_t i = from; i < to && i < ch.size(); ++i)
            peak = std::max(peak, double(std::fabs(ch[i])));
    return peak;
}

// A bypass render through fresh instances from `make`, against a render of the same input without
// bypass: every bypassed stretch is the input delayed by the latency, sample for sample; everything
// else is the unbypassed render bit for bit (the effect ran on under the bypass, so leaving it is
// seamless); the latency the host reads never changes. With input silent from the first switch on,
// the stretch after the first bypass holds no sound from before it.
inline void checkBypassInTime(const std::function<BlockRenderer()>& make, const Planar& input,
                              const std::vector<BypassSchedule>& schedules)
{
    for (const BypassSchedule& s : schedules)
    {
        SCOPED_TRACE(s.name);
        const BypassRender plain = renderWithBypass(make(), input, s, false);
        const BypassRender got = renderWithBypass(make(), input, s);
        ASSERT_EQ(got.bypassed.size(), 2u);
        ASSERT_FALSE(got.latencies.empty());
        const int latency = got.latencies.front();
        EXPECT_GT(latency, 0);
        for (int l : got.latencies)
            ASSERT_EQ(l, latency);
        EXPECT_EQ(plain.latencies.front(), latency);
        std::vector<bool> inBypass(input[0].size(), false);
        for (auto [from, to] : got.bypassed)
            for (size_t i = from; i < to; ++i)
                inBypass[i] = true;
        for (size_t c = 0; c < input.size(); ++c)
            for (size_t i = 0; i < input[c].size(); ++i)
            {
                const float want = inBypass[i] ? (i >= size_t(latency) ? input[c][i - size_t(latency)] : 0.0f)
                                               : plain.output[c][i];
                ASSERT_EQ(std::memcmp(&got.output[c][i], &want, sizeof want), 0)
                    << "channel " << c << " frame " << i << (inBypass[i] ? " (bypassed)" : "") << ": "
                    << got.output[c][i] << " vs " << want;
            }

        // Sound until bypass comes on, then silence: after bypass goes off nothing of it comes back.
        Planar quiet = input;
        for (auto& ch : quiet)
            std::fill(ch.begin() + std::ptrdiff_t(got.bypassed[0].first), ch.end(), 0.0f);
        const BypassRender after = renderWithBypass(make(), quiet, s);
        EXPECT_GT(peakIn(after.output, 0, after.bypassed[0].first), 0.05);
        EXPECT_EQ(peakIn(after.output, after.bypassed[0].second, after.bypassed[1].first), 0.0);
    }
}

// Bypass schedules over 40000 frames: odd block sizes that put the switches in the middle of the
// effect's own slices, and switches on block edges that are slice edges too.
inline std::vector<BypassSchedule> bypassSchedules()
{
    return {
        {"odd blocks", {333, 97, 1000, 1}, {5000, 12000, 20011, 31000}},
        {"slice edges", {512}, {4608, 10240, 20480, 30720}},
        {"one-frame stretch edges", {64, 7}, {3000, 9000, 15000, 15500}},
    };
}

// Bad values for a preset or program entry, one table for every format: the non-finite ones for
// entries that take a number (VST3 parameter 999, values in a state chunk), the integral ones for
// entries that take an index (VST2 program, Audio Unit preset number, the chunk's preset index).
struct BadPresetValue
{
    const char* name;
    double value;
};

inline std::vector<BadPresetValue> badPresetValues()
{
    const double inf = std::numeric_limits<double>::infinity();
    return {{"NaN", std::numeric_limits<double>::quiet_NaN()},
            {"-inf", -inf},
            {"+inf", inf},
            {"-1", -1.0},
            {"one past the last preset", 10.0},
            {"lowest int", double(std::numeric_limits<int32_t>::min())},
            {"highest int", double(std::numeric_limits<int32_t>::max())}};
}

// The calling thread's words as a host that never set them might leave them: flush-to-zero and
// denormals-are-zero off, rounding toward zero, exceptions masked; x87 at 53-bit precision.
constexpr uint32_t kHostileSSE = 0x7F80;
constexpr uint16_t kHostileFPU = 0x027F;

inline uint16_t fpuWord()
{
    uint16_t w;
    __asm__ __volatile__("fstcw %0" : "=m"(w));
    return w;
}
inline void setFpuWord(uint16_t w)
{
    __asm__ __volatile__("fclex\n\tfldcw %0" : : "m"(w));
}

// Runs `body` with the caller's words set to (sse, fpu); true when the control bits came back
// unchanged (the six sticky exception flags of the SSE register are the host's own arithmetic's).
inline bool withCallerWords(uint32_t sse, uint16_t fpu, const std::function<void()>& body)
{
    const uint32_t savedSSE = _mm_getcsr();
    const uint16_t savedFPU = fpuWord();
    _mm_setcsr(sse);
    setFpuWord(fpu);
    body();
    const bool kept = (_mm_getcsr() & ~0x3Fu) == (sse & ~0x3Fu) && fpuWord() == fpu;
    _mm_setcsr(savedSSE);
    setFpuWord(savedFPU);
    return kept;
}

// One second of a full-scale 100 Hz square wave, then a DC input of 1e-40 (a denormal).
inline Planar squareThenDenormal(int channels, double rate, double seconds = 2.0)
{
    const size_t frames = size_t(rate * seconds), loud = size_t(rate);
    Planar p(static_cast<size_t>(channels), std::vector<float>(frames));
    const size_t half = size_t(rate / 200.0);
    for (auto& ch : p)
        for (size_t i = 0; i < frames; ++i)
            ch[i] = i < loud ? ((i / half) % 2 == 0 ? 1.0f : -1.0f) : 1e-40f;
    return p;
}

inline bool anyDenormal(const Planar& p)
{
    for (const auto& ch : p)
        for (float s : ch)
            if (s != 0.0f && std::fabs(s) < FLT_MIN)
                return true;
    return false;
}

} // namespace vh
