// dynamics: what a transient shaper did to a drum recording, per rendered file.
//
//   dynamics <input> <label>=<output>...
//
// Finds the hits in the input and prints, for each output (aligned with the input, as vst3host
// renders by default), the level of the first 10 ms after the hits and of 50 to 200 ms after them,
// input beside output, and the change in words.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hitlevels.h"
#include "hosttool.h"

namespace {

bool readMono(const std::string& path, std::vector<float>& mono, double& rate, std::string& error)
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
                sum += block[size_t(i) * size_t(channels) + size_t(c)];
            mono.push_back(sum / float(channels));
        }
    return n == 0;
}

const char* words(double change, const char* more, const char* less, const char* same)
{
    return change >= 0.5 ? more : change <= -0.5 ? less : same;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: dynamics <input> <label>=<output>...\n");
        return hosttool::exitUsage;
    }
    std::vector<float> input;
    double rate = 0.0;
    std::string error;
    if (!readMono(argv[1], input, rate, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return hosttool::exitFailed;
    }
    std::vector<size_t> hits = demo::findHits(input, rate);
    demo::HitLevels in = demo::measureHits(input, rate, hits);
    std::printf("Level after each of the %zu drum hits, input -> output (dB):\n", hits.size());
    std::printf("  %-22s %-24s %s\n", "", "attack (first 10 ms)", "tail (50 to 200 ms)");
    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        std::string label = eq == std::string::npos ? arg : arg.substr(0, eq);
        std::string path = eq == std::string::npos ? arg : arg.substr(eq + 1);
        std::vector<float> output;
        double outRate = 0.0;
        if (!readMono(path, output, outRate, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return hosttool::exitFailed;
        }
        demo::HitLevels out = demo::measureHits(output, outRate, hits);
        double attack = out.attackDb - in.attackDb, tail = out.tailDb - in.tailDb;
        std::string said;
        if (std::fabs(attack - tail) < 0.5)
        {
            // Attacks and tails moved together: a change of level, not of shape.
            char level[64];
            std::snprintf(level, sizeof level, "%.1f dB %s overall", std::fabs(0.5 * (attack + tail)),
                          attack + tail < 0.0 ? "softer" : "louder");
            said = std::fabs(attack + tail) < 1.0 ? "as it was" : "the same shape, " + std::string(level);
        }
        else
            said = std::string(words(attack, "louder attacks", "softer attacks", "attacks as they were")) + ", "
                   + words(tail, "longer tails", "shorter tails", "tails as they were");
        std::printf("  %-22s %6.1f -> %6.1f  %+5.1f    %6.1f -> %6.1f  %+5.1f    %s\n", label.c_str(), in.attackDb,
                    out.attackDb, attack, in.tailDb, out.tailDb, tail, said.c_str());
    }
    return hosttool::exitOk;
}
