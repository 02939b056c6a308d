// The effect's audio engine on real material: a WAV file (by default the bundled drum loop), looped
// to the length asked for, processed with the preset "More Dynamics" and Dry Mix at -12 dB in host
// blocks, one and two channels, at 44.1, 48 and 96 kHz (the same samples, told a different rate),
// blocks of 32, 512 and 4096 frames. Each case runs two instances side by side: one on the SSE2
// kernels every x86 processor runs, one on the kernels this processor selects (AVX2 where it has it).
// Their passes alternate, so both see the same state of the machine. Prints the median processor
// time per frame (ns) of each, the median of the per-pass ratios (selected / SSE2), and a hash of the
// output bits of the first pass of each, which must agree.
//
// Usage: engine_wav_bench [--wav FILE] [--seconds S] [--passes P] [--rate R] [--block B]
//                         [--channels C]
// --rate, --block and --channels keep only the matching cases (for a profiler); each may be repeated.
// Pin it to one core (taskset -c N) for figures worth comparing.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main.h"
#include "material.h"
#include "usage.h"
#include "nemra/core/cpuid.h"
#include "nemra/core/nogc.h"

namespace {

using bench::Channels;
using bench::cpuSeconds;
using bench::median;
using bench::readMaterial;

uint64_t hashBits(const Channels& c, size_t channels)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a over the bits of every sample
    for (size_t ch = 0; ch < channels; ++ch)
        for (float x : c[ch])
        {
            uint32_t b;
            std::memcpy(&b, &x, sizeof b);
            for (int k = 0; k < 4; ++k)
            {
                h ^= (b >> (8 * k)) & 0xFF;
                h *= 1099511628211ull;
            }
        }
    return h;
}

struct Case
{
    int channels;
    double rate;
    int block;
};

struct Result
{
    double nsPerFrame[2]; // median of the passes: SSE2, selected
    double ratio;         // median of selected / SSE2 over the pairs of passes
    uint64_t hash[2];     // output of the first pass of each
};

// One instance of the engine on the case, with its own output.
struct Instance
{
    quiltra::QuiltraClient* client;
    Channels out;

    Instance(const Case& k, size_t frames, bool baseline) : out(2, std::vector<float>(frames))
    {
        nemra::forceBaselineKernels(baseline);
        client = nemra::makeClient<quiltra::QuiltraClient>();
        client->bank()->applyPreset(1); // "More Dynamics"
        auto* dry = static_cast<nemra::FloatParameter*>(client->param(quiltra::paramDryMix));
        dry->setFromHost(dry->toNormalized(-12.0));
        client->resetFromHost(k.rate, k.block, k.channels, k.channels); // the kernels are chosen here
        nemra::forceBaselineKernels(false);
    }
    ~Instance() { nemra::destroyAndFree(client); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The whole material in host blocks; its processor time per frame in ns.
    double pass(const Case& k, Channels& in)
    {
        const size_t n = in[0].size();
        float* ins[2] = {nullptr, nullptr};
        float* outs[2] = {nullptr, nullptr};
        const double t0 = cpuSeconds();
        for (size_t pos = 0; pos < n; pos += static_cast<size_t>(k.block))
        {
            const int m = static_cast<int>(std::min(static_cast<size_t>(k.block), n - pos));
            for (int ch = 0; ch < k.channels; ++ch)
            {
                ins[ch] = in[static_cast<size_t>(ch)].data() + pos;
                outs[ch] = out[static_cast<size_t>(ch)].data() + pos;
            }
            client->processAudioFromHost(ins, outs, m, nemra::TimeInfo());
        }
        return (cpuSeconds() - t0) * 1e9 / static_cast<double>(n);
    }
};

Result measure(const Case& k, const Channels& material, int passes)
{
    Instance baseline(k, material[0].size(), true);
    Instance selected(k, material[0].size(), false);
    Channels in = material; // the engine may be handed writable inputs, as hosts do

    Result r{};
    std::vector<double> ns[2], ratios;
    for (int p = 0; p < passes + 1; ++p)
    {
        // Which one goes first alternates too.
        const bool selectedFirst = (p & 1) != 0;
        double t[2];
        t[selectedFirst ? 1 : 0] = (selectedFirst ? selected : baseline).pass(k, in);
        t[selectedFirst ? 0 : 1] = (selectedFirst ? baseline : selected).pass(k, in);
        if (p == 0)
        {
            // From the reset on: the first pass.
            r.hash[0] = hashBits(baseline.out, static_cast<size_t>(k.channels));
            r.hash[1] = hashBits(selected.out, static_cast<size_t>(k.channels));
            continue;
        }
        ns[0].push_back(t[0]);
        ns[1].push_back(t[1]);
        ratios.push_back(t[1] / t[0]);
    }
    r.nsPerFrame[0] = median(ns[0]);
    r.nsPerFrame[1] = median(ns[1]);
    r.ratio = median(ratios);
    return r;
}

template <class T>
bool keep(const std::vector<T>& only, T v)
{
    return only.empty() || std::find(only.begin(), only.end(), v) != only.end();
}

} // namespace

int main(int argc, char** argv)
{
    if (bench::printedUsage(argc, argv,
                            "usage: engine_wav_bench [--wav FILE] [--seconds S] [--passes P] [--rate R] [--block B]\n"
                            "                        [--channels C]\n"
                            "The effect's engine on a WAV file (the bundled drum loop by default) on the SSE2 and the\n"
                            "selected kernels: ns per frame, their ratio and an output hash per case. --rate, --block\n"
                            "and --channels keep only the matching cases and may be repeated.\n"))
        return 0;
    std::string wav = QUILTRA_DRUMLOOP;
    double seconds = 10.0;
    int passes = 5;
    std::vector<double> rates;
    std::vector<int> blocks, channels;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (v == nullptr)
        {
            std::fprintf(stderr, "%s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "--wav")
            wav = v;
        else if (a == "--seconds")
            seconds = std::atof(v);
        else if (a == "--passes")
            passes = std::atoi(v);
        else if (a == "--rate")
            rates.push_back(std::atof(v));
        else if (a == "--block")
            blocks.push_back(std::atoi(v));
        else if (a == "--channels")
            channels.push_back(std::atoi(v));
        else
        {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
        ++i;
    }
    if (!(seconds > 0.0) || seconds > 3600.0 || passes < 1 || passes > 1000)
    {
        std::fprintf(stderr, "--seconds must be in (0, 3600] and --passes in [1, 1000]\n");
        return 2;
    }

    const nemra::KernelLevel own = nemra::kernelLevel();
    const char* level = own == nemra::KernelLevel::avx512 ? "AVX-512"
                        : own == nemra::KernelLevel::avx2 ? "AVX2"
                                                          : "SSE2 (no AVX2 here)";
    std::printf("Quiltra engine on %s, %.1f s looped per pass, processor time: median of %d passes after one "
                "uncounted pass, SSE2 and %s kernels alternated; preset \"More Dynamics\", Dry Mix -12 dB\n",
                wav.c_str(), seconds, passes, level);
    std::printf("%-7s %7s %6s %10s %10s %7s  %-16s %s\n", "layout", "rate", "block", "SSE2 ns", "wide ns", "ratio",
                "output hash", "");
    bool allSame = true;
    for (int ch : {1, 2})
        for (double rate : {44100.0, 48000.0, 96000.0})
            for (int block : {32, 512, 4096})
            {
                if (!keep(channels, ch) || !keep(rates, rate) || !keep(blocks, block))
                    continue;
                Channels material;
                if (!readMaterial(wav.c_str(), static_cast<size_t>(seconds * rate), material))
                    return 1;
                const Result r = measure({ch, rate, block}, material, passes);
                const bool same = r.hash[0] == r.hash[1];
                allSame = allSame && same;
                std::printf("%-7s %7.0f %6d %10.2f %10.2f %7.3f  %016llx %s\n", ch == 1 ? "mono" : "stereo", rate,
                            block, r.nsPerFrame[0], r.nsPerFrame[1], r.ratio,
                            static_cast<unsigned long long>(r.hash[0]), same ? "" : "OUTPUTS DIFFER");
                std::fflush(stdout);
            }
    if (!allSame)
    {
        std::fprintf(stderr, "the two kernel sets gave different output bits\n");
        return 1;
    }
    return 0;
}
