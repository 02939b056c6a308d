// vst2host: the project's command-line VST 2.4 host.
//
//   vst2host info <library>
//   vst2host render <library> <input> <output> [--program NAME|N] [--param INDEX=VALUE]... [--block N]
//            [--max-block N] [--double] [--accumulate] [--channels N] [--rate HZ]
//   vst2host edit <library> [--seconds N]          (Windows: the editor in a window of its own)
//   vst2host compare <audio> <audio>               (exit status 0 when the samples are the same bits)
//
// Audio files are WAV (or anything libsndfile reads) natively; raw interleaved float32 files (.f32)
// everywhere, with --channels and --rate giving their layout.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audiofile.h"
#include "v2host.h"

namespace {

using namespace v2h;

int usage()
{
    std::fprintf(stderr,
                 "usage:\n"
                 "  vst2host info <library>\n"
                 "  vst2host render <library> <input> <output> [--program NAME|N] [--param INDEX=VALUE]...\n"
                 "           [--block N] [--max-block N] [--double] [--accumulate] [--channels N] [--rate HZ]\n"
                 "  vst2host edit <library> [--seconds N]\n"
                 "  vst2host compare <audio> <audio>\n");
    return 2;
}

struct Args
{
    std::vector<std::string> positional;
    std::string program;
    std::vector<std::pair<int, float>> params;
    int block = 512;
    int maxBlock = 0;
    int channels = 2;
    double rate = 44100.0;
    double seconds = 0.0;
    Plugin::Path path = Plugin::Path::replacing;
    std::string error;
};

Args parse(int argc, char** argv)
{
    Args a;
    for (int i = 2; i < argc; ++i)
    {
        std::string s = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
            {
                a.error = s + " needs a value";
                return "0";
            }
            return argv[++i];
        };
        try
        {
            if (s == "--program")
                a.program = value();
            else if (s == "--param")
            {
                std::string v = value();
                size_t eq = v.find('=');
                if (eq == std::string::npos)
                    a.error = "--param takes INDEX=VALUE";
                else
                    a.params.emplace_back(std::stoi(v.substr(0, eq)), std::stof(v.substr(eq + 1)));
            }
            else if (s == "--block")
                a.block = std::stoi(value());
            else if (s == "--max-block")
                a.maxBlock = std::stoi(value());
            else if (s == "--channels")
                a.channels = std::stoi(value());
            else if (s == "--rate")
                a.rate = std::stod(value());
            else if (s == "--seconds")
                a.seconds = std::stod(value());
            else if (s == "--double")
                a.path = Plugin::Path::doubleReplacing;
            else if (s == "--accumulate")
                a.path = Plugin::Path::accumulating;
            else if (s.rfind("--", 0) == 0)
                a.error = "unknown option " + s;
            else
                a.positional.push_back(s);
        }
        catch (const std::exception&)
        {
            a.error = "bad number in " + s;
        }
    }
    if (a.error.empty() && (a.block < 1 || a.maxBlock < 0 || a.channels < 1 || !(a.rate > 0.0)))
        a.error = "block, channels and rate must be positive";
    return a;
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

int info(const Library& library)
{
    Host host;
    Plugin plugin(library, host);
    if (!plugin.valid())
    {
        std::fprintf(stderr, "the entry point returned no effect\n");
        return 1;
    }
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
    return 0;
}

int renderCommand(const Library& library, const Args& a)
{
    if (a.positional.size() != 3)
        return usage();
    vh::Audio in;
    std::string error;
    if (!vh::readAudio(a.positional[1], in, error, a.channels, a.rate))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (in.channels.empty() || in.channels[0].empty())
    {
        std::fprintf(stderr, "%s holds no audio\n", a.positional[1].c_str());
        return 1;
    }
    RenderOptions options;
    options.sampleRate = in.sampleRate;
    options.blockSize = a.block;
    options.maxBlock = a.maxBlock;
    options.params = a.params;
    options.path = a.path;
    if (!a.program.empty())
    {
        Host host;
        Plugin probe(library, host);
        options.program = probe.valid() ? findProgram(probe, a.program) : -1;
        if (options.program < 0)
        {
            std::fprintf(stderr, "no program \"%s\"\n", a.program.c_str());
            return 1;
        }
    }
    RenderResult r = render(library, in.channels, options);
    if (!r.ok)
    {
        std::fprintf(stderr, "render failed: %s\n", r.error.c_str());
        return 1;
    }
    vh::Audio out;
    out.sampleRate = in.sampleRate;
    out.channels = r.output;
    if (!vh::writeAudio(a.positional[2], out, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const char* path = a.path == Plugin::Path::doubleReplacing ? "double replacing"
                       : a.path == Plugin::Path::accumulating  ? "accumulating"
                                                               : "replacing";
    std::printf("%s: %zu frames, %zu channels at %.0f Hz, block %d, %s, latency %d samples\n",
                a.program.empty() ? "current settings" : a.program.c_str(), in.channels[0].size(), in.channels.size(),
                in.sampleRate, a.block, path, r.latency);
    vh::Levels li = vh::measure(in.channels), lo = vh::measure(r.output);
    std::printf("  %-6s peak %7.2f dBFS   RMS %7.2f dBFS   crest %6.2f dB\n", "input", li.peakDb, li.rmsDb, li.crestDb);
    std::printf("  %-6s peak %7.2f dBFS   RMS %7.2f dBFS   crest %6.2f dB\n", "output", lo.peakDb, lo.rmsDb, lo.crestDb);
    std::printf("  wrote %s\n", a.positional[2].c_str());
    return 0;
}

// Sample by sample, bit for bit; the files' headers do not matter.
int compareCommand(const Args& a)
{
    if (a.positional.size() != 2)
        return usage();
    vh::Audio x, y;
    std::string error;
    if (!vh::readAudio(a.positional[0], x, error, a.channels, a.rate)
        || !vh::readAudio(a.positional[1], y, error, a.channels, a.rate))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (x.channels.size() != y.channels.size() || x.sampleRate != y.sampleRate)
    {
        std::printf("different layouts\n");
        return 1;
    }
    for (size_t c = 0; c < x.channels.size(); ++c)
    {
        if (x.channels[c].size() != y.channels[c].size())
        {
            std::printf("different lengths\n");
            return 1;
        }
        for (size_t i = 0; i < x.channels[c].size(); ++i)
            if (std::memcmp(&x.channels[c][i], &y.channels[c][i], sizeof(float)) != 0)
            {
                std::printf("channel %zu differs first at frame %zu: %.9g against %.9g\n", c, i,
                            double(x.channels[c][i]), double(y.channels[c][i]));
                return 1;
            }
    }
    std::printf("same bits, %zu channels of %zu frames\n", x.channels.size(),
                x.channels.empty() ? size_t(0) : x.channels[0].size());
    return 0;
}

} // namespace

int editCommand(const v2h::Library& library, double seconds); // editor_*.cpp

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    std::string command = argv[1];
    Args a = parse(argc, argv);
    if (!a.error.empty())
    {
        std::fprintf(stderr, "%s\n", a.error.c_str());
        return 2;
    }
    if (a.positional.empty())
        return usage();
    if (command == "compare")
        return compareCommand(a);
    if (command != "info" && command != "render" && command != "edit")
        return usage();
    Library library(a.positional[0]);
    if (library.entry() == nullptr)
    {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 1;
    }
    if (command == "info")
        return a.positional.size() == 1 ? info(library) : usage();
    if (command == "render")
        return renderCommand(library, a);
    return a.positional.size() == 1 ? editCommand(library, a.seconds) : usage();
}
