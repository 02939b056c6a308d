// dynamics: what a transient shaper did to a drum recording, per rendered file.
//
//   dynamics <input> <label>=<output>...
//
// Finds the hits in the input and prints, for each output (aligned with the input, as vst3host
// renders by default), the level of the first 10 ms after the hits and of 50 to 200 ms after them,
// input beside output, the output's peak (marked when it goes over full scale), and the change in
// words: what happened to the attacks, and to the tails measured against the attacks, since that
// balance is what a transient shaper changes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hitlevels.h"
#include "hosttool.h"

namespace {

// The channels' mean, and the peak of every sample of every channel.
bool readMono(const std::string& path, std::vector<float>& mono, double& rate, double& peak, std::string& error)
{
    hosttool::AudioReader r;
    if (!r.open(path, error))
        return false;
    rate = r.sampleRate();
    const int channels = r.channels();
    std::vector<float> block(size_t(4096) * size_t(channels));
    int64_t n;
    while ((n = r.read(block.data(), 4096, error)) > 0)
        for (int64_t i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
            {
                const float x = block[size_t(i) * size_t(channels) + size_t(c)];
                sum += x;
                peak = std::max(peak, double(std::fabs(x)));
            }
            mono.push_back(sum / float(channels));
        }
    return n == 0;
}

double decibels(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -INFINITY; }

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: dynamics <input> <label>=<output>...\n");
        return hosttool::exitUsage;
    }
    std::vector<float> input;
    double rate = 0.0, inputPeak = 0.0;
    std::string error;
    if (!readMono(argv[1], input, rate, inputPeak, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return hosttool::exitFailed;
    }
    int overs = 0;
    std::vector<size_t> hits = demo::findHits(input, rate);
    demo::HitLevels in = demo::measureHits(input, rate, hits);
    std::printf("Level after each of the %zu drum hits, input -> output (dB), and the output's peak (the input "
                "peaks at %.1f dBFS):\n",
                hits.size(), decibels(inputPeak));
    std::printf("  %-22s %-24s %-24s %s\n", "", "attack (first 10 ms)", "tail (50 to 200 ms)", "peak");
    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        std::string label = arg, path = arg;
        hosttool::splitNameValue(arg, label, path);
        std::vector<float> output;
        double outRate = 0.0, peak = 0.0;
        if (!readMono(path, output, outRate, peak, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return hosttool::exitFailed;
        }
        demo::HitLevels out = demo::measureHits(output, outRate, hits);
        double attack = out.attackDb - in.attackDb, tail = out.tailDb - in.tailDb;
        const std::string said = demo::describeChange(attack, tail);
        char peakText[32];
        std::snprintf(peakText, sizeof peakText, "%s dBFS%s", demo::signedDb(decibels(peak)).c_str(),
                      peak > 1.0 ? " OVER" : "");
        std::printf("  %-22s %6.1f -> %6.1f  %5s    %6.1f -> %6.1f  %5s    %-14s  %s\n", label.c_str(), in.attackDb,
                    out.attackDb, demo::signedDb(attack).c_str(), in.tailDb, out.tailDb, demo::signedDb(tail).c_str(),
                    peakText, said.c_str());
        overs += peak > 1.0 ? 1 : 0;
    }
    if (overs > 0)
        std::printf("OVER: above full scale (0 dBFS). The float WAV files keep these peaks; a fixed-point copy would clip "
                    "them (the Output parameter lowers them).\n");
    return hosttool::exitOk;
}
