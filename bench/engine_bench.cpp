// The effect's audio engine on a drum-like signal: nanoseconds per sample frame and the real-time
// factor (seconds of audio per second of processing on one core) for one and two channels at 44.1,
// 48 and 96 kHz with host blocks of 32, 512 and 2048 frames; then the cost of the first block after a
// reset and of a change of weighting, against a steady block of the same size.
//
// Usage: engine_bench [seconds of audio per measurement, default 4]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "main.h"
#include "usage.h"
#include "nemra/core/nogc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPi = 3.14159265358979323846;

// Kick, snare and hats: falling sines, noise bursts and resonant tones.
std::vector<std::vector<float>> drums(double rate, double seconds, int channels)
{
    const size_t n = static_cast<size_t>(rate * seconds);
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(n));
    uint32_t s = 12345;
    auto noise = [&s]() {
        s = s * 1664525u + 1013904223u;
        return static_cast<double>(s >> 8) / 8388608.0 - 1.0;
    };
    const double eighth = rate / 8;
    double phase = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = std::fmod(static_cast<double>(i), eighth) / rate;
        const int step = static_cast<int>(static_cast<double>(i) / eighth) % 8;
        double v = 0;
        if (step == 0 || step == 3 || step == 5)
        {
            phase += 2 * kPi * (48 + 110 * std::exp(-t * 35)) / rate;
            v += 0.8 * std::sin(phase) * std::exp(-t * 8);
        }
        if (step == 2 || step == 6)
            v += (0.4 * noise() + 0.3 * std::sin(2 * kPi * 190 * t)) * std::exp(-t * 20);
        v += 0.1 * noise() * std::exp(-std::fmod(t, 1.0 / 16) * 80);
        for (int ch = 0; ch < channels; ++ch)
            out[static_cast<size_t>(ch)][i] = static_cast<float>(ch == 0 ? v : 0.93 * v + 0.01 * noise());
    }
    return out;
}

struct Engine
{
    quiltra::QuiltraClient* client;
    Engine(double rate, int channels) : client(nemra::makeClient<quiltra::QuiltraClient>())
    {
        client->bank()->applyPreset(1); // "More Dynamics"
        auto* dry = static_cast<nemra::FloatParameter*>(client->param(quiltra::paramDryMix));
        dry->setFromHost(dry->toNormalized(-12.0));
        client->resetFromHost(rate, 512, channels, channels);
    }
    ~Engine() { nemra::destroyAndFree(client); }

    // Processes frames [from, from + frames) of the signal in host blocks.
    void run(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, size_t from, size_t frames,
             int block)
    {
        float* ins[2] = {nullptr, nullptr};
        float* outs[2] = {nullptr, nullptr};
        for (size_t pos = from; pos < from + frames; pos += static_cast<size_t>(block))
        {
            const int m = static_cast<int>(std::min(static_cast<size_t>(block), from + frames - pos));
            for (size_t ch = 0; ch < in.size(); ++ch)
            {
                ins[ch] = in[ch].data() + pos;
                outs[ch] = out[ch].data() + pos;
            }
            client->processAudioFromHost(ins, outs, m, nemra::TimeInfo());
        }
    }
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Figure
{
    double nsPerFrame; // median
    double realTime;   // median
    double bestNsPerFrame;
};

Figure measure(double rate, int channels, int block, double audioSeconds)
{
    auto in = drums(rate, audioSeconds, channels);
    auto out = in;
    const size_t n = in[0].size();
    Engine e(rate, channels);
    e.run(in, out, 0, n / 4, block); // warm up, past the fade-in
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r)
    {
        const auto t0 = Clock::now();
        e.run(in, out, 0, n, block);
        runs.push_back(seconds(Clock::now() - t0));
    }
    std::sort(runs.begin(), runs.end());
    const double t = runs[runs.size() / 2]; // median
    return {t * 1e9 / static_cast<double>(n), static_cast<double>(n) / rate / t, runs[0] * 1e9 / static_cast<double>(n)};
}

// Median time of one 512-frame block in three situations: steady, first after a reset, first after
// a change of weighting.
void measureSetUp(double rate, int channels)
{
    auto in = drums(rate, 1.0, channels);
    auto out = in;
    Engine e(rate, channels);
    std::vector<double> steady, first, weighting;
    size_t pos = 0;
    auto block = [&]() {
        if (pos + 512 > in[0].size())
            pos = 0;
        const auto t0 = Clock::now();
        e.run(in, out, pos, 512, 512);
        pos += 512;
        return seconds(Clock::now() - t0);
    };
    for (int k = 0; k < 40; ++k)
    {
        e.client->resetFromHost(rate, 512, channels, channels);
        first.push_back(block());
        for (int j = 0; j < 4; ++j)
            steady.push_back(block());
        e.client->param(quiltra::paramWeighting)->setFromHost((k % 3) * 0.5);
        weighting.push_back(block());
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2] * 1e6;
    };
    // The reset itself (allocation and design) is the host's set-up, not a processing cost.
    const double s = median(steady);
    std::printf("  %s %6.0f Hz: steady block %7.1f us; first block after reset %7.1f us (%.1fx); "
                "after a weighting change %7.1f us (%.1fx)\n",
                channels == 1 ? "mono  " : "stereo", rate, s, median(first), median(first) / s, median(weighting),
                median(weighting) / s);
}

} // namespace

int main(int argc, char** argv)
{
    if (bench::printedUsage(argc, argv,
                            "usage: engine_bench [seconds of audio per measurement, default 4]\n"
                            "The effect's engine on a drum-like signal: ns per frame and the real-time factor per\n"
                            "layout, rate and block size, then the cost of the first block after a reset.\n"))
        return 0;
    const double audioSeconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    if (!(audioSeconds > 0.0) || audioSeconds > 3600.0)
    {
        std::fprintf(stderr, "engine_bench: the seconds of audio must be in (0, 3600]; --help for the usage\n");
        return 2;
    }
    std::printf("Quiltra engine, %.1f s of a drum loop per measurement, median (and best) of 7 runs, one core\n\n",
                audioSeconds);
    measure(48000.0, 2, 512, 1.0); // the processor's clock and the caches settle first
    std::printf("%-7s %7s %6s %12s %8s %14s\n", "layout", "rate", "block", "ns/frame", "(best)", "x real time");
    Figure headline{};
    for (int channels : {1, 2})
        for (double rate : {44100.0, 48000.0, 96000.0})
            for (int block : {32, 512, 2048})
            {
                const Figure f = measure(rate, channels, block, audioSeconds);
                std::printf("%-7s %7.0f %6d %12.1f %8.1f %14.0f\n", channels == 1 ? "mono" : "stereo", rate, block,
                            f.nsPerFrame, f.bestNsPerFrame, f.realTime);
                if (channels == 2 && rate == 48000.0 && block == 512)
                    headline = f;
            }
    std::printf("\nSet-up costs, blocks of 512:\n");
    for (double rate : {48000.0, 96000.0})
        measureSetUp(rate, 2);
    std::printf("\nHEADLINE stereo 48 kHz, blocks of 512: %.0fx real time (%.1f ns per stereo frame; best run %.1f ns)\n",
                headline.realTime, headline.nsPerFrame, headline.bestNsPerFrame);
    return 0;
}
