// The effect's engine against the reference engine (the engine as it stood at the commit that the build
// names in QUILTRA_ENGINE_REFERENCE, built into this program under other namespaces), in one run.
//
// Timing: two channels at 48 kHz in host blocks of 512 frames, preset "More Dynamics" with Dry Mix at
// -12 dB, on a WAV file (the bundled drum loop by default) looped to the length asked for. Every
// kernel level that this processor has runs on both engines (the reference knows SSE2 and AVX2); each
// pass runs every engine once over the whole material, in an order that turns from pass to pass.
// Prints the median processor time per frame (ns) of each and the median of the per-pass ratios of
// the engine to the reference at the same level and to the reference at its own highest level (what
// it ran at before).
//
// Check (--check): every factory preset at 22050 to 192000 Hz, one and two channels, host blocks of
// 1, 37, 511 and 512 frames, on the start of the same material: the output bits of the engine at
// every level and of the reference at SSE2 must equal the reference's at its highest level. The exit
// status is 1 when any differs.
//
// Usage: engine_ref_bench [--wav FILE] [--seconds S] [--passes P] [--check] [--check-seconds S]
// Pin it to one core (taskset -c N) for figures worth comparing.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "enginefacade.h"
#include "material.h"
#include "usage.h"

ENGINE_FACADE(quiltra)
ENGINE_FACADE(quiltra_reference)

namespace {

using bench::Channels;

const char* const kLevelNames[] = {"SSE2", "AVX2", "AVX-512"};

struct Setup
{
    int preset;
    double dryDb;
    double rate;
    int block;
    int channels;
};

// One engine of either kind on a setup, with its own output.
struct Runner
{
    bool reference;
    int level;
    void* engine = nullptr;
    Channels out;

    Runner(bool isReference, int kernelLevel, const Setup& s, size_t frames)
        : reference(isReference), level(kernelLevel), out(2, std::vector<float>(frames))
    {
        engine = reference ? static_cast<void*>(quiltra_reference::benchEngineCreate(s.preset, s.dryDb, s.rate,
                                                                                     s.block, s.channels, level))
                           : static_cast<void*>(
                                 quiltra::benchEngineCreate(s.preset, s.dryDb, s.rate, s.block, s.channels, level));
    }
    ~Runner()
    {
        if (reference)
            quiltra_reference::benchEngineDestroy(static_cast<quiltra_reference::BenchEngine*>(engine));
        else
            quiltra::benchEngineDestroy(static_cast<quiltra::BenchEngine*>(engine));
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // The whole material in host blocks; its processor time per frame in ns.
    double pass(const Setup& s, Channels& in)
    {
        const size_t n = in[0].size();
        float* ins[2] = {nullptr, nullptr};
        float* outs[2] = {nullptr, nullptr};
        const double t0 = bench::cpuSeconds();
        for (size_t pos = 0; pos < n; pos += static_cast<size_t>(s.block))
        {
            const int m = static_cast<int>(std::min(static_cast<size_t>(s.block), n - pos));
            for (int ch = 0; ch < s.channels; ++ch)
            {
                ins[ch] = in[static_cast<size_t>(ch)].data() + pos;
                outs[ch] = out[static_cast<size_t>(ch)].data() + pos;
            }
            if (reference)
                quiltra_reference::benchEngineProcess(static_cast<quiltra_reference::BenchEngine*>(engine), ins,
                                                      outs, m);
            else
                quiltra::benchEngineProcess(static_cast<quiltra::BenchEngine*>(engine), ins, outs, m);
        }
        return (bench::cpuSeconds() - t0) * 1e9 / static_cast<double>(n);
    }

    bool sameOutput(const Runner& other, int channels) const
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& a = out[static_cast<size_t>(ch)];
            const auto& b = other.out[static_cast<size_t>(ch)];
            if (std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0)
                return false;
        }
        return true;
    }
};

int timing(const std::string& wav, double seconds, int passes)
{
    const Setup s{1, -12.0, 48000.0, 512, 2};
    Channels material;
    if (!bench::readMaterial(wav.c_str(), static_cast<size_t>(seconds * s.rate), material))
        return 1;
    const int highest = quiltra::benchEngineHighestLevel();
    const int referenceHighest = quiltra_reference::benchEngineHighestLevel();
    std::vector<Runner*> runners; // the reference's levels, then the engine's
    for (int level = 0; level <= referenceHighest; ++level)
        runners.push_back(new Runner(true, level, s, material[0].size()));
    for (int level = 0; level <= highest; ++level)
        runners.push_back(new Runner(false, level, s, material[0].size()));
    const size_t referenceCount = static_cast<size_t>(referenceHighest + 1);
    const auto referenceAt = [&](int level) { return runners[static_cast<size_t>(std::min(level, referenceHighest))]; };

    std::vector<std::vector<double>> ns(runners.size());
    std::vector<std::vector<double>> sameLevel(runners.size()), toBefore(runners.size());
    for (int p = 0; p < passes + 1; ++p)
    {
        std::vector<double> t(runners.size());
        for (size_t k = 0; k < runners.size(); ++k)
        {
            const size_t r = (k + static_cast<size_t>(p)) % runners.size();
            t[r] = runners[r]->pass(s, material);
        }
        if (p == 0)
            continue; // uncounted
        for (size_t r = 0; r < runners.size(); ++r)
        {
            ns[r].push_back(t[r]);
            const size_t same = static_cast<size_t>(std::min(runners[r]->level, referenceHighest));
            sameLevel[r].push_back(t[r] / t[same]);
            toBefore[r].push_back(t[r] / t[referenceCount - 1]);
        }
    }

    std::printf("Quiltra engine against the reference engine on %s, %.1f s looped per pass, stereo, 48000 Hz, "
                "blocks of 512, preset \"More Dynamics\", Dry Mix -12 dB; processor time, median of %d passes "
                "after one uncounted pass\n\n",
                wav.c_str(), seconds, passes);
    std::printf("| %-9s | %-8s | %9s | %16s | %22s |\n", "engine", "level", "ns/frame", "/ ref. same level",
                "/ ref. at its highest");
    std::printf("|-----------|----------|-----------|-------------------|------------------------|\n");
    for (size_t r = 0; r < runners.size(); ++r)
        std::printf("| %-9s | %-8s | %9.2f | %17.3f | %22.3f |\n", runners[r]->reference ? "reference" : "engine",
                    kLevelNames[runners[r]->level], bench::median(ns[r]), bench::median(sameLevel[r]),
                    bench::median(toBefore[r]));

    bool same = true;
    for (size_t r = 1; r < runners.size(); ++r)
        same = same && runners[r]->sameOutput(*referenceAt(runners[r]->level), s.channels) &&
               runners[r]->sameOutput(*runners[0], s.channels);
    std::printf("\noutput bits of every engine and level: %s\n", same ? "the same" : "DIFFERENT");
    for (Runner* r : runners)
        delete r;
    return same ? 0 : 1;
}

int check(const std::string& wav, double seconds)
{
    const int presets = quiltra::benchEnginePresetCount();
    if (presets != quiltra_reference::benchEnginePresetCount())
    {
        std::printf("the engines have different preset counts\n");
        return 1;
    }
    const int highest = quiltra::benchEngineHighestLevel();
    const int referenceHighest = quiltra_reference::benchEngineHighestLevel();
    int cases = 0, differing = 0;
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        Channels material;
        if (!bench::readMaterial(wav.c_str(), static_cast<size_t>(seconds * rate), material))
            return 1;
        for (int preset = 0; preset < presets; ++preset)
            for (int channels : {1, 2})
                for (int block : {1, 37, 511, 512})
                {
                    const Setup s{preset, preset % 2 == 0 ? -12.0 : 0.0, rate, block, channels};
                    const size_t frames = material[0].size();
                    Runner truth(true, referenceHighest, s, frames);
                    truth.pass(s, material);
                    std::vector<Runner*> others;
                    for (int level = 0; level < referenceHighest; ++level)
                        others.push_back(new Runner(true, level, s, frames));
                    for (int level = 0; level <= highest; ++level)
                        others.push_back(new Runner(false, level, s, frames));
                    for (Runner* r : others)
                    {
                        r->pass(s, material);
                        ++cases;
                        if (!r->sameOutput(truth, channels))
                        {
                            ++differing;
                            std::printf("DIFFERENT: %s %s, preset %d, %.0f Hz, %d channel(s), blocks of %d\n",
                                        r->reference ? "reference" : "engine", kLevelNames[r->level], preset, rate,
                                        channels, block);
                        }
                        delete r;
                    }
                }
        std::printf("%.0f Hz checked\n", rate);
        std::fflush(stdout);
    }
    std::printf("bit check: %d runs (engine at SSE2 to %s, reference at SSE2) against the reference at %s, %d "
                "presets, %d differ\n",
                cases, kLevelNames[highest], kLevelNames[referenceHighest], presets, differing);
    return differing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (bench::printedUsage(argc, argv,
                            "usage: engine_ref_bench [--wav FILE] [--seconds S] [--passes P] [--check]\n"
                            "                        [--check-seconds S]\n"
                            "The effect's engine against the reference engine built into this program: ns per "
                            "frame and\nratios per kernel level; with --check, a bit comparison of every level and "
                            "the reference over\nevery preset, rates from 22050 to 192000 Hz, one and two channels "
                            "and several block sizes.\n"))
        return 0;
    std::string wav = QUILTRA_DRUMLOOP;
    double seconds = 2.0, checkSeconds = 0.75;
    int passes = 31;
    bool checking = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--check")
        {
            checking = true;
            continue;
        }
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
        else if (a == "--check-seconds")
            checkSeconds = std::atof(v);
        else if (a == "--passes")
            passes = std::atoi(v);
        else
        {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
        ++i;
    }
    if (!(seconds > 0.0) || seconds > 3600.0 || !(checkSeconds > 0.0) || checkSeconds > 60.0 || passes < 1 ||
        passes > 1000)
    {
        std::fprintf(stderr, "--seconds must be in (0, 3600], --check-seconds in (0, 60] and --passes in [1, 1000]\n");
        return 2;
    }
    return checking ? check(wav, checkSeconds) : timing(wav, seconds, passes);
}
