// dynamics: what a transient shaper did to a drum recording, per rendered file.
//
//   dynamics <input> <label>=<output>... [--unshaped <label>=<output>]...
//
// Finds the hits in the input and prints, for each output (aligned with the input, as vst3host
// renders by default), the level of the first 10 ms after the hits and of 50 to 200 ms after them,
// input beside output, the output's peak (marked when it goes over full scale), and the change in
// words: what happened to the attacks, and to the tails measured against the attacks, since that
// balance is what a transient shaper changes. An --unshaped output of a label is the same render with
// the shaping off (Gain at 0 dB): its change of level is the output stage's alone, printed beside the
// label's row, and a change of level alone that matches it is said to come from the output stage.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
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
    struct Row
    {
        std::string label, path, unshaped;
    };
    std::vector<Row> rows;
    std::vector<std::pair<std::string, std::string>> unshaped;
    bool usage = argc < 3;
    for (int i = 2; i < argc && !usage; ++i)
    {
        const bool isUnshaped = std::string(argv[i]) == "--unshaped";
        if (isUnshaped && ++i == argc)
            usage = true;
        else
        {
            // A file without a label is its own label.
            std::string label = argv[i], path = argv[i];
            hosttool::splitNameValue(argv[i], label, path);
            if (isUnshaped)
                unshaped.emplace_back(label, path);
            else
                rows.push_back(Row{label, path, ""});
        }
    }
    if (usage || rows.empty())
    {
        std::fprintf(stderr, "usage: dynamics <input> <label>=<output>... [--unshaped <label>=<output>]...\n");
        return hosttool::exitUsage;
    }
    for (const auto& [label, path] : unshaped)
    {
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.label == label; });
        if (row == rows.end())
        {
            std::fprintf(stderr, "dynamics: --unshaped %s=%s names no output\n", label.c_str(), path.c_str());
            return hosttool::exitUsage;
        }
        row->unshaped = path;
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
    bool stages = false;
    std::vector<size_t> hits = demo::findHits(input, rate);
    demo::HitLevels in = demo::measureHits(input, rate, hits);
    std::printf("The %zu drum hits' level (RMS over all of them, dB) in their first 10 ms (attack) and 50 to 200 ms after\n"
                "them (tail), input -> output and the change; what the output stage alone changes (stage); and the\n"
                "output's peak (the input peaks at %.1f dBFS):\n",
                hits.size(), decibels(inputPeak));
    std::printf("  %-22s %-24s %-29s%-7s%s\n", "", "attack (first 10 ms)", "tail (50 to 200 ms)", "stage", "peak");
    for (const Row& row : rows)
    {
        std::vector<float> output;
        double outRate = 0.0, peak = 0.0;
        if (!readMono(row.path, output, outRate, peak, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return hosttool::exitFailed;
        }
        double stage = NAN;
        std::string stageText = "";
        if (!row.unshaped.empty())
        {
            std::vector<float> flat;
            double flatRate = 0.0, flatPeak = 0.0;
            if (!readMono(row.unshaped, flat, flatRate, flatPeak, error))
            {
                std::fprintf(stderr, "%s\n", error.c_str());
                return hosttool::exitFailed;
            }
            // Measured where the row is: over the attacks and the tails.
            const demo::HitLevels f = demo::measureHits(flat, flatRate, hits);
            stage = 0.5 * ((f.attackDb - in.attackDb) + (f.tailDb - in.tailDb));
            stageText = demo::signedDb(stage);
            stages = true;
        }
        demo::HitLevels out = demo::measureHits(output, outRate, hits);
        double attack = out.attackDb - in.attackDb, tail = out.tailDb - in.tailDb;
        const std::string said = demo::describeChange(attack, tail, stage);
        char peakText[32];
        std::snprintf(peakText, sizeof peakText, "%s dBFS%s", demo::signedDb(decibels(peak)).c_str(),
                      peak > 1.0 ? " OVER" : "");
        std::printf("  %-22s %6.1f -> %6.1f  %5s    %6.1f -> %6.1f  %5s    %5s  %-14s  %s\n", row.label.c_str(),
                    in.attackDb, out.attackDb, demo::signedDb(attack).c_str(), in.tailDb, out.tailDb,
                    demo::signedDb(tail).c_str(), stageText.c_str(), peakText, said.c_str());
        overs += peak > 1.0 ? 1 : 0;
    }
    if (stages)
        std::printf("stage: the change the same preset makes with its Gain at 0 dB, which shapes nothing: the output stage's\n"
                    "alone. It plays 1 dB below the Output setting (times Amount): Output 0 dB gives -1 dB.\n");
    if (overs > 0)
        std::printf("OVER: above full scale (0 dBFS). The float WAV files keep these peaks; a fixed-point copy would clip "
                    "them (the Output parameter lowers them).\n");
    return hosttool::exitOk;
}
