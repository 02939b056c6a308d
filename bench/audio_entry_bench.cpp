// The audio entries of the built plug-ins, loaded through their exported entry points as hosts load
// them, called from a thread that leaves flush-to-zero and denormals-are-zero off:
//  1. Denormals: nanoseconds per frame on one second of a full-scale square wave followed by one
//     second of a 1e-40 DC input, against the same length of noise, per format (VST2, VST3, AAX).
//     The goal is at most 1.5 times the noise figure.
//  2. Bypass: what a bypassed block costs when the effect runs on beneath the bypass line (the way the
//     plug-ins bypass) and when only the line runs, against the effect unbypassed; what the other way
//     would cost on leaving the bypass (resetting the effect and priming it from the line), and how far
//     its output then strays from the unbypassed render.
//
// Usage: audio_entry_bench [repeats, default 5]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <xmmintrin.h>

#include "../tools/aaxhost/host.h"
#include "usage.h"
#include "../tools/vst2host/v2host.h"
#include "../tools/vst3host/host.h"
#include "main.h"
#include "nemra/client/audiopath.h"
#include "nemra/core/nogc.h"

namespace {

using Clock = std::chrono::steady_clock;
using Planar = std::vector<std::vector<float>>;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
// What a host thread that never set the words may leave: FTZ and DAZ off, rounding to nearest.
constexpr uint32_t kHostSSE = 0x1F80;

Planar squareThenDenormal()
{
    const size_t frames = size_t(2 * kRate), half = size_t(kRate / 200.0);
    Planar p(2, std::vector<float>(frames));
    for (auto& ch : p)
        for (size_t i = 0; i < frames; ++i)
            ch[i] = i < size_t(kRate) ? ((i / half) % 2 == 0 ? 1.0f : -1.0f) : 1e-40f;
    return p;
}

Planar noise()
{
    Planar p(2, std::vector<float>(size_t(2 * kRate)));
    uint32_t s = 12345;
    for (auto& ch : p)
        for (float& v : ch)
        {
            s = s * 1664525u + 1013904223u;
            v = 0.5f * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
        }
    return p;
}

// One block through a format: planar in, planar out.
using Process = std::function<void(float* const* in, float* const* out, int frames)>;

// Best of `repeats` whole renders of the signal, in nanoseconds per frame of its part from `timedFrom`
// on (the part before it is rendered untimed).
double nsPerFrame(const Process& process, const Planar& signal, int repeats, size_t timedFrom = 0)
{
    const size_t frames = signal[0].size();
    Planar in = signal, out(2, std::vector<float>(frames));
    double best = 1e30;
    for (int r = 0; r < repeats; ++r)
    {
        auto start = Clock::now();
        for (size_t at = 0; at < frames; at += kBlock)
        {
            if (at == timedFrom)
                start = Clock::now();
            const int n = int(std::min<size_t>(kBlock, frames - at));
            float* ins[2] = {in[0].data() + at, in[1].data() + at};
            float* outs[2] = {out[0].data() + at, out[1].data() + at};
            process(ins, outs, n);
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        best = std::min(best, ns / double(frames - timedFrom));
    }
    return best;
}

void denormals(int repeats)
{
    const Planar square = squareThenDenormal(), plain = noise();
    std::printf("Denormals: ns per frame, caller with FTZ/DAZ off (goal: square+1e-40 at most 1.5 x noise)\n");
    std::printf("%-8s %12s %18s %8s %18s %8s\n", "format", "noise", "square+1e-40", "ratio", "the 1e-40 second", "ratio");
    auto report = [&](const char* name, const std::function<Process()>& make) {
        // A fresh instance per signal, so that neither inherits the other's state.
        const double n = nsPerFrame(make(), plain, repeats);
        const double d = nsPerFrame(make(), square, repeats);
        const double dc = nsPerFrame(make(), square, repeats, size_t(kRate) / kBlock * kBlock + kBlock);
        std::printf("%-8s %12.1f %18.1f %8.2f %18.1f %8.2f\n", name, n, d, d / n, dc, dc / n);
    };

    // What an audio entry without the guard would cost: the engine called directly in the caller's words.
    report("no guard", [&]() -> Process {
        auto client = std::shared_ptr<quiltra::QuiltraClient>(nemra::makeClient<quiltra::QuiltraClient>(),
                                                             [](quiltra::QuiltraClient* c) { nemra::destroyAndFree(c); });
        client->resetFromHost(kRate, kBlock, 2, 2);
        return [client](float* const* in, float* const* out, int frames) {
            float* ins[2] = {in[0], in[1]};
            float* outs[2] = {out[0], out[1]};
            client->processAudioFromHost(ins, outs, frames, nemra::TimeInfo{});
        };
    });

    v2h::Library vst2(QUILTRA_VST2_LIBRARY);
    v2h::Host vst2Host;
    std::vector<std::unique_ptr<v2h::Plugin>> vst2Plugins;
    report("VST2", [&]() -> Process {
        vst2Plugins.push_back(std::make_unique<v2h::Plugin>(vst2, vst2Host));
        v2h::Plugin* p = vst2Plugins.back().get();
        p->prepare(kRate, kBlock);
        return [p, &vst2Host](float* const* in, float* const* out, int frames) {
            p->process(v2h::Plugin::Path::replacing, in, out, 2, 2, frames);
            vst2Host.takeCalls();
        };
    });

    vh::Module vst3(QUILTRA_VST3_BUNDLE);
    std::vector<std::unique_ptr<vh::Instance>> vst3Plugins;
    report("VST3", [&]() -> Process {
        vst3Plugins.push_back(std::make_unique<vh::Instance>(vst3.factory()));
        vh::Instance* p = vst3Plugins.back().get();
        p->initialize();
        p->prepare(2, kRate, kBlock);
        return [p](float* const* in, float* const* out, int frames) { p->process(in, 2, out, 2, frames); };
    });

    ah::Session aax(QUILTRA_AAX_BUNDLE);
    if (!aax.start())
    {
        std::printf("AAX      not loaded: %s\n", aax.error.c_str());
        return;
    }
    {
        std::vector<std::unique_ptr<ah::Instance>> aaxPlugins;
        report("AAX", [&]() -> Process {
            aaxPlugins.push_back(std::make_unique<ah::Instance>(aax, 2, 2, float(kRate)));
            ah::Instance* p = aaxPlugins.back().get();
            p->initialize();
            return [p](float* const* in, float* const* out, int frames) { p->render(in, out, frames); };
        });
    }
    aax.shutdown();
}

// The engine and a bypass line driven directly: what each way of bypassing costs per frame.
void bypass(int repeats)
{
    const Planar signal = noise();
    const size_t frames = signal[0].size();
    auto* client = nemra::makeClient<quiltra::QuiltraClient>();
    client->resetFromHost(kRate, kBlock, 2, 2);
    const int latency = client->latencySamples(kRate);
    nemra::BypassLine line;
    line.reset(2, latency, kBlock);

    auto engine = [&](float* const* in, float* const* out, int n) {
        float* ins[2] = {in[0], in[1]};
        float* outs[2] = {out[0], out[1]};
        client->processAudioFromHost(ins, outs, n, nemra::TimeInfo{});
    };
    const double unbypassed = nsPerFrame(engine, signal, repeats);
    const double runOn = nsPerFrame(
        [&](float* const* in, float* const* out, int n) {
            line.write(in, 2, n);
            engine(in, out, n);
            line.read(out, 2, n);
        },
        signal, repeats);
    const double lineOnly = nsPerFrame(
        [&](float* const* in, float* const* out, int n) {
            line.write(in, 2, n);
            line.read(out, 2, n);
        },
        signal, repeats);

    // Leaving the bypass the other way: reset the effect, then run it over what the line holds (the
    // latency and one block) so that its delays are full again. Timed over many transitions.
    const int primeFrames = latency + kBlock;
    Planar prime(2, std::vector<float>(size_t(primeFrames))), discard(2, std::vector<float>(size_t(primeFrames)));
    std::copy_n(signal[0].begin(), primeFrames, prime[0].begin());
    std::copy_n(signal[1].begin(), primeFrames, prime[1].begin());
    double leave = 1e30;
    for (int r = 0; r < repeats; ++r)
    {
        const auto start = Clock::now();
        constexpr int kTransitions = 20;
        for (int k = 0; k < kTransitions; ++k)
        {
            client->resetFromHost(kRate, kBlock, 2, 2);
            for (int at = 0; at < primeFrames; at += kBlock)
            {
                const int n = std::min(kBlock, primeFrames - at);
                float* ins[2] = {prime[0].data() + at, prime[1].data() + at};
                float* outs[2] = {discard[0].data() + at, discard[1].data() + at};
                engine(ins, outs, n);
            }
        }
        leave = std::min(leave, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kTransitions);
    }

    // How far the reset-and-prime output strays from the unbypassed render: two seconds of noise, with
    // the effect reset and primed from the line where a bypass ends, at one second.
    auto render = [&](bool resetAndPrime) {
        client->resetFromHost(kRate, kBlock, 2, 2);
        Planar out(2, std::vector<float>(frames));
        const size_t leaveAt = size_t(kRate) / kBlock * kBlock;
        for (size_t at = 0; at < frames; at += kBlock)
        {
            const int n = int(std::min<size_t>(kBlock, frames - at));
            if (resetAndPrime && at == leaveAt)
            {
                client->resetFromHost(kRate, kBlock, 2, 2);
                Planar scratch(2, std::vector<float>(size_t(primeFrames)));
                for (int c = 0; c < 2; ++c)
                    std::copy_n(signal[size_t(c)].begin() + std::ptrdiff_t(at - size_t(primeFrames)), primeFrames,
                                prime[size_t(c)].begin());
                for (int p = 0; p < primeFrames; p += kBlock)
                {
                    const int m = std::min(kBlock, primeFrames - p);
                    float* ins[2] = {prime[0].data() + p, prime[1].data() + p};
                    float* outs[2] = {scratch[0].data() + p, scratch[1].data() + p};
                    engine(ins, outs, m);
                }
            }
            std::vector<float> l(signal[0].begin() + std::ptrdiff_t(at), signal[0].begin() + std::ptrdiff_t(at) + n);
            std::vector<float> r(signal[1].begin() + std::ptrdiff_t(at), signal[1].begin() + std::ptrdiff_t(at) + n);
            float* ins[2] = {l.data(), r.data()};
            float* outs[2] = {out[0].data() + at, out[1].data() + at};
            engine(ins, outs, n);
        }
        return std::make_pair(out, leaveAt);
    };
    const auto [reference, leaveAt] = render(false);
    const auto [primed, unused] = render(true);
    (void)unused;
    double worst = 0.0, peak = 0.0;
    size_t lastDiff = leaveAt;
    for (int c = 0; c < 2; ++c)
        for (size_t i = leaveAt; i < frames; ++i)
        {
            const double d = std::fabs(double(primed[size_t(c)][i]) - double(reference[size_t(c)][i]));
            worst = std::max(worst, d);
            peak = std::max(peak, double(std::fabs(reference[size_t(c)][i])));
            if (d > 0.0)
                lastDiff = std::max(lastDiff, i);
        }
    nemra::destroyAndFree(client);

    std::printf("\nBypass, stereo at 44.1 kHz in blocks of %d (latency %d frames): ns per frame\n", kBlock, latency);
    std::printf("%-44s %10.1f %8s\n", "effect, not bypassed (reference)", unbypassed, "1.00");
    std::printf("%-44s %10.1f %8.2f\n", "bypassed, effect running on (shipped)", runOn, runOn / unbypassed);
    std::printf("%-44s %10.1f %8.3f\n", "bypassed, line only (reset-and-prime)", lineOnly, lineOnly / unbypassed);
    std::printf("reset-and-prime on leaving: %.1f us per switch (%.1f blocks' worth of the effect)\n", leave,
                leave * 1000.0 / (unbypassed * kBlock));
    std::printf("reset-and-prime output after leaving: largest difference %.3g (peak %.3g) from the unbypassed\n"
                "render, lasting %.0f ms; the shipped way: identical bits\n",
                worst, peak, double(lastDiff - leaveAt) * 1000.0 / kRate);
}

} // namespace

int main(int argc, char** argv)
{
    if (bench::printedUsage(argc, argv,
                            "usage: audio_entry_bench [repeats, default 5]\n"
                            "The built plug-ins through their entry points: ns per frame on denormal input against\n"
                            "noise per format, and what a bypassed block costs each way of bypassing.\n"))
        return 0;
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    _mm_setcsr(kHostSSE);
    denormals(repeats);
    bypass(repeats);
    return 0;
}
