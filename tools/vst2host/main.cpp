// vst2host: the project's command-line VST 2.4 host. Run it without arguments for its commands and
// options. Exit status: 0 done, 1 failed (nothing existing was replaced), 2 bad command line.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosttool.h"
#include "v2host.h"

namespace {

using namespace v2h;
using namespace hosttool;

const char* const usageText =
    "usage:\n"
    "  vst2host info <library>                    the effect's record, parameters and programs\n"
    "  vst2host render <library> <input> <output> [options]\n"
    "                                             renders an audio file through the effect\n"
    "  vst2host compare <audio> <audio>           exit status 0 when the samples are the same bits, 1\n"
    "                                             when they differ, 2 when a file cannot be read\n"
#if defined(_WIN32)
    "  vst2host edit <library> [--seconds N]      the editor in a window of its own\n"
#endif
    "  vst2host help                              this text\n"
    "\n"
    "render options:\n";

struct Settings
{
    std::string preset;
    std::vector<std::string> params;
    int block = 512;
    int maxBlock = 0;
    int channels = 2;
    double rate = 44100.0;
    double seconds = 0.0;
    bool doublePrecision = false;
    bool accumulate = false;
    bool raw = false;
};

Options renderOptions(Settings& s)
{
    Options o;
    o.presetAndParams(s.preset, s.params, "info").alias("--program", "--preset")
        .integer("--block", s.block, minBlockSize, maxBlockSize, "frames per process call (default 512)")
        .integer("--max-block", s.maxBlock, minBlockSize, maxBlockSize,
                 "the block size announced to the effect (default: --block); longer blocks are split")
        .flag("--double", s.doublePrecision, "processes in double precision (processDoubleReplacing)")
        .flag("--accumulate", s.accumulate, "uses the accumulating process call")
        .flag("--raw", s.raw, "keeps the effect's latency in the output instead of compensating it")
        .integer("--channels", s.channels, 1, 2, "channels of a raw .f32 input (default 2)")
        .number("--rate", s.rate, 1000.0, 1000000.0, "sample rate of a raw .f32 input (default 44100)");
    return o;
}

Options compareOptions(Settings& s)
{
    Options o;
    o.integer("--channels", s.channels, 1, 2, "channels of raw .f32 files (default 2)")
        .number("--rate", s.rate, 1000.0, 1000000.0, "sample rate of raw .f32 files (default 44100)");
    return o;
}

std::string helpText()
{
    Settings s;
    return std::string(usageText) + renderOptions(s).help() + "\nNames of programs and parameters are matched without regard "
           "to case.\n" + audioFilesHelp();
}

void need(size_t got, size_t want, const char* what)
{
    if (got != want)
        throw UsageError(std::string("usage: vst2host ") + what + " (run vst2host help for the options)");
}

std::string fourChars(i32 v)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        char c = char((uint32_t(v) >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

int info(Plugin& plugin)
{
    Effect* e = plugin.effect;
    std::printf("effect \"%s\", vendor \"%s\", product \"%s\"\n", plugin.text(op::getEffectName).c_str(),
                plugin.text(op::getVendorString).c_str(), plugin.text(op::getProductString).c_str());
    std::printf("unique id '%s' (0x%08X), version %d, VST %d, category %d\n", fourChars(e->uniqueID).c_str(),
                unsigned(e->uniqueID), e->version, int(plugin.dispatch(op::getVstVersion)),
                int(plugin.dispatch(op::getPlugCategory)));
    std::printf("%d inputs, %d outputs, flags 0x%X (%s%s%s%s)\n", e->numInputs, e->numOutputs, unsigned(e->flags),
                (e->flags & flag::hasEditor) ? "editor " : "", (e->flags & flag::canReplacing) ? "replacing " : "",
                (e->flags & flag::canDoubleReplacing) ? "double " : "", (e->flags & flag::isSynth) ? "synth" : "");
    for (int dir = 0; dir < 2; ++dir)
        for (int i = 0; i < (dir == 0 ? e->numInputs : e->numOutputs); ++i)
        {
            PinRecord pin{};
            plugin.dispatch(dir == 0 ? op::getInputProperties : op::getOutputProperties, i, 0, &pin);
            std::printf("  pin \"%s\", flags %d\n", pin.label, pin.flags);
        }
    plugin.prepare(44100.0, 512);
    std::printf("latency %d samples at 44100 Hz\n", e->initialDelay);
    std::printf("%d parameters:\n", e->numParams);
    std::printf("  %5s  %-16s %-8s %-9s %9s\n", "index", "name", "label", "display", "value");
    for (int i = 0; i < e->numParams; ++i)
        std::printf("  %5d  %-16s %-8s %-9s %9.6f\n", i, plugin.paramName(i).c_str(),
                    plugin.text(op::getParamLabel, i).c_str(), plugin.text(op::getParamDisplay, i).c_str(),
                    double(e->getParameter(e, i)));
    std::printf("%d programs:\n", e->numPrograms);
    for (int i = 0; i < e->numPrograms; ++i)
        std::printf("  %2d  %s\n", i, plugin.programName(i).c_str());
    return exitOk;
}

// The program's index, -1 for none; throws UsageError listing the programs when there is none of that
// name or index.
int resolveProgram(Plugin& plugin, const std::string& program)
{
    if (program.empty())
        return -1;
    std::vector<Named> list;
    for (int i = 0; i < plugin.effect->numPrograms; ++i)
        list.push_back({std::to_string(i), plugin.programName(i)});
    return int(findNamed(list, program, "--preset", "preset"));
}

// NAME|INDEX=VALUE pairs, checked against the effect's parameters; throws UsageError.
std::vector<std::pair<int, float>> resolveParams(Plugin& plugin, const std::vector<std::string>& texts)
{
    std::vector<Named> known;
    for (int i = 0; i < plugin.effect->numParams; ++i)
        known.push_back({std::to_string(i), plugin.paramName(i)});
    std::vector<std::pair<int, float>> out;
    for (const ParamSetting& p : parseParamSettings(known, texts))
        out.emplace_back(int(p.index), float(p.value));
    return out;
}

int renderCommand(Plugin& plugin, const std::vector<std::string>& args, const Settings& s)
{
    const std::string& inPath = args[1];
    const std::string& outPath = args[2];
    std::string error;
    const AudioType outType = outputTypeOf(outPath);
    const int program = resolveProgram(plugin, s.preset);
    const std::vector<std::pair<int, float>> params = resolveParams(plugin, s.params);
    AudioReader in;
    if (!openRenderInput(in, inPath, s.channels, s.rate, "effect"))
        return exitFailed;

    // As hosts do: rate, block size and speaker arrangement, program and parameters, then resume.
    const int maxBlock = s.maxBlock > 0 ? s.maxBlock : s.block;
    const int callFrames = std::min(s.block, maxBlock);
    plugin.prepare(in.sampleRate(), maxBlock, false);
    if (plugin.arrange(in.channels(), in.channels()) != 1)
    {
        std::fprintf(stderr, "the effect refused %s\n", channelsText(in.channels()).c_str());
        return exitFailed;
    }
    if (program >= 0)
        plugin.dispatch(op::setProgram, 0, program);
    for (const auto& [index, value] : params)
        plugin.effect->setParameter(plugin.effect, index, value);
    plugin.dispatch(op::mainsChanged, 0, 1);
    const int latency = std::max(0, plugin.effect->initialDelay);
    noteLongLatency(latency, in, inPath, s.raw, "effect");

    const Plugin::Path path = s.doublePrecision ? Plugin::Path::doubleReplacing
                              : s.accumulate    ? Plugin::Path::accumulating
                                                : Plugin::Path::replacing;
    ProcessBlock process = [&](const float* const* inputs, float* const* outputs, int channels, int frames,
                               std::string&) {
        if (path == Plugin::Path::accumulating)
            for (int c = 0; c < channels; ++c)
                std::memset(outputs[c], 0, size_t(frames) * sizeof(float));
        plugin.process(path, const_cast<float* const*>(inputs), outputs, channels, channels, frames);
        return true;
    };
    RenderSettings rs;
    rs.blockSize = callFrames;
    rs.latency = latency;
    rs.raw = s.raw;
    RenderTotals totals;
    if (!renderToFile(in, outPath, rs, process, totals))
        return exitFailed;
    plugin.dispatch(op::mainsChanged, 0, 0);
    const char* how = s.doublePrecision ? "double precision" : s.accumulate ? "accumulating" : "single precision";
    std::string what = program >= 0 ? "preset \"" + plugin.programName(program) + "\"" : "current settings";
    std::printf("%s: %lld frames, %s at %.0f Hz, block %d, %s, latency %d frames %s\n", what.c_str(),
                static_cast<long long>(totals.inputFrames), channelsText(in.channels()).c_str(), in.sampleRate(),
                callFrames, how, latency,
                s.raw ? "kept (raw stream)" : "compensated (output aligned with the input)");
    printRenderResult(totals, outType, outPath);
    return exitOk;
}

// Every sample of two audio files, bit for bit; the files' headers do not matter. Exit status 0 the
// same, 1 different, 2 when either cannot be read (as cmp and diff answer).
constexpr int compareDifferent = 1;
constexpr int compareUnreadable = 2;

int compareCommand(const std::vector<std::string>& args, const Settings& s)
{
    AudioReader a, b;
    std::string error;
    if (!a.open(args[0], error, s.channels, s.rate) || !b.open(args[1], error, s.channels, s.rate))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return compareUnreadable;
    }
    if (a.channels() != b.channels() || a.sampleRate() != b.sampleRate())
    {
        std::printf("different layouts: %s at %.0f Hz against %s at %.0f Hz\n", channelsText(a.channels()).c_str(),
                    a.sampleRate(), channelsText(b.channels()).c_str(), b.sampleRate());
        return compareDifferent;
    }
    const int64_t chunk = 4096;
    std::vector<float> x(size_t(chunk * a.channels())), y(x.size());
    int64_t frame = 0;
    while (true)
    {
        int64_t n = a.read(x.data(), chunk, error);
        int64_t m = n < 0 ? -1 : b.read(y.data(), chunk, error);
        if (n < 0 || m < 0)
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return compareUnreadable;
        }
        for (int64_t i = 0; i < std::min(n, m) * a.channels(); ++i)
            if (std::memcmp(&x[size_t(i)], &y[size_t(i)], sizeof(float)) != 0)
            {
                std::printf("channel %lld differs first at frame %lld: %.9g against %.9g\n",
                            static_cast<long long>(i % a.channels()), static_cast<long long>(frame + i / a.channels()),
                            double(x[size_t(i)]), double(y[size_t(i)]));
                return compareDifferent;
            }
        if (n != m)
        {
            // The same up to the shorter one's end: count the rest of both for the lengths.
            int64_t restA = n, restB = m;
            while (n > 0 && (n = a.read(x.data(), chunk, error)) > 0)
                restA += n;
            while (m > 0 && (m = b.read(y.data(), chunk, error)) > 0)
                restB += m;
            if (n < 0 || m < 0)
            {
                std::fprintf(stderr, "%s\n", error.c_str());
                return compareUnreadable;
            }
            std::printf("different lengths: %lld frames against %lld (the same up to frame %lld)\n",
                        static_cast<long long>(frame + restA), static_cast<long long>(frame + restB),
                        static_cast<long long>(frame + std::min(restA, restB)));
            return compareDifferent;
        }
        if (n == 0)
            break;
        frame += n;
    }
    std::printf("same bits, %s of %lld frames\n", channelsText(a.channels()).c_str(), static_cast<long long>(frame));
    return exitOk;
}

int run(int argc, char** argv)
{
    std::string command;
    if (const int status = helpOrCommand(argc, argv, helpText(), command); status >= 0)
        return status;
    Settings s;
    std::vector<std::string> args;
    if (command == "info")
    {
        args = Options().parse(argc, argv, 2);
        need(args.size(), 1, "info <library>");
    }
    else if (command == "render")
    {
        args = renderOptions(s).parse(argc, argv, 2);
        need(args.size(), 3, "render <library> <input> <output> [options]");
        outputTypeOf(args[2]);
    }
    else if (command == "compare")
    {
        args = compareOptions(s).parse(argc, argv, 2);
        need(args.size(), 2, "compare <audio> <audio>");
        return compareCommand(args, s);
    }
    else if (command == "edit")
    {
        args = Options().number("--seconds", s.seconds, 0.0, 1e6, "closes the editor after this long").parse(argc, argv, 2);
        need(args.size(), 1, "edit <library> [--seconds N]");
    }
    else
        throw UsageError("unknown command \"" + command + "\" (run vst2host help)");

    Library library(args[0]);
    if (library.entry() == nullptr)
    {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return exitFailed;
    }
    if (command == "edit")
        return editCommand(library, s.seconds);
    Host host;
    Plugin plugin(library, host);
    if (!plugin.valid())
    {
        std::fprintf(stderr, "the entry point of %s returned no effect\n", args[0].c_str());
        return exitFailed;
    }
    return command == "info" ? info(plugin) : renderCommand(plugin, args, s);
}

} // namespace

int main(int argc, char** argv)
{
    return toolMain("vst2host", argc, argv, run);
}
