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

// The text ends with "render options:" because helpText appends the render option help directly
// after it. The edit line is present only in Windows builds.
const char* const usageText =
    "usage:\n"
    "  vst2host info <library>                    the plug-in's record, parameters and presets\n"
    "  vst2host render <library> <input> <output> [options]\n"
    "                                             renders an audio file through the plug-in\n"
    "  vst2host compare <audio> <audio>           exit status 0 when the samples are the same bits, 1\n"
    "                                             when they differ, 2 when a file cannot be read (or\n"
    "                                             the answer cannot be written)\n"
#if defined(_WIN32)
    "  vst2host edit <library> [--seconds X]      the editor in a window of its own for X seconds\n"
    "                                             (default 30; 0 closes it at once)\n"
#endif
    "  vst2host help                              this text\n"
    "\n"
    "render options:\n";

// One Settings object is shared by every command in run: the option builders write into it and the
// command bodies read it.
struct Settings : hosttool::RenderOptions
{
    double seconds = editorSeconds;
    bool doublePrecision = false;
    bool accumulate = false;
};

// --program is accepted as another name for --preset. The last argument to presetAndParams and
// blockSizes is passed as the builder defines it.
Options renderOptions(Settings& s)
{
    Options o;
    o.presetAndParams(s.preset, s.params, false).alias("--program", "--preset")
        .blockSizes(s, true)
        .flag("--double", s.doublePrecision, "processes in double precision (processDoubleReplacing)")
        .flag("--accumulate", s.accumulate, "uses the accumulating process call")
        .rawStream(s);
    return o;
}

// compare takes only the raw layout options; compareCommand passes the channels and rate they set
// to AudioReader::open.
Options compareOptions(Settings& s)
{
    Options o;
    o.rawLayout(s);
    return o;
}

// A throwaway Settings is enough here, since only the option texts are needed.
std::string helpText()
{
    Settings s;
    return std::string(usageText) + renderOptions(s).help() + "\nNames of presets and parameters are matched without regard "
           "to case.\n" + audioFilesHelp();
}

// Reads the value's bytes from the highest down, replacing unprintable ones with '?'. For example,
// 0x41424344 gives "ABCD".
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

// Prints the effect's record, its pins, its latency after prepare at 44100 Hz with blocks of 512,
// then each parameter and each program name.
int info(Plugin& plugin)
{
    Effect* e = plugin.effect;
    std::printf("plug-in \"%s\", vendor \"%s\", product \"%s\"\n", plugin.text(op::getEffectName).c_str(),
                plugin.text(op::getVendorString).c_str(), plugin.text(op::getProductString).c_str());
    std::printf("unique id '%s' (0x%08X), version %d, VST %d, category %d\n", fourChars(e->uniqueID).c_str(),
                unsigned(e->uniqueID), e->version, int(plugin.dispatch(op::getVstVersion)),
                int(plugin.dispatch(op::getPlugCategory)));
    std::printf("%d inputs, %d outputs, flags 0x%X (%s%s%s%s)\n", e->numInputs, e->numOutputs, unsigned(e->flags),
                (e->flags & flag::hasEditor) ? "editor " : "", (e->flags & flag::canReplacing) ? "replacing " : "",
                (e->flags & flag::canDoubleReplacing) ? "double " : "", (e->flags & flag::isSynth) ? "synth" : "");
    // The outer loop makes dir 0 walk the inputs and dir 1 the outputs. A zeroed PinRecord prints
    // an empty label when the effect does not answer.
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
    std::printf("%d presets:\n", e->numPrograms);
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
    // The same index-or-name list as for programs, built here from the parameters.
    std::vector<Named> known;
    for (int i = 0; i < plugin.effect->numParams; ++i)
        known.push_back({std::to_string(i), plugin.paramName(i)});
    std::vector<std::pair<int, float>> out;
    for (const ParamSetting& p : parseParamSettings(known, texts))
        out.emplace_back(int(p.index), float(p.value));
    return out;
}

// The program and parameters are resolved before the input is opened, so a wrong name throws
// UsageError before any file is read.
int renderCommand(Plugin& plugin, const std::vector<std::string>& args, const Settings& s)
{
    const std::string& inPath = args[1];
    const std::string& outPath = args[2];
    std::string error;
    const AudioType outType = outputTypeOf(outPath);
    const int program = resolveProgram(plugin, s.preset);
    const std::vector<std::pair<int, float>> params = resolveParams(plugin, s.params);
    AudioReader in;
    if (!openRenderInput(in, inPath, s.channels, s.rate))
        return exitFailed;

    // As hosts do: rate, block size and speaker arrangement, program and parameters, then resume.
    plugin.prepare(in.sampleRate(), s.announcedBlock(), false);
    // The speaker arrangement must be accepted with the answer 1, with as many outputs as the
    // input has channels.
    if (plugin.arrange(in.channels(), in.channels()) != 1)
    {
        std::fprintf(stderr, "the plug-in refused %s\n", channelsText(in.channels()).c_str());
        return exitFailed;
    }
    // The program is set before the parameters, so each --set value overrides the program's value.
    if (program >= 0)
        plugin.dispatch(op::setProgram, 0, program);
    for (const auto& [index, value] : params)
        plugin.effect->setParameter(plugin.effect, index, value);
    // mainsChanged with 1 resumes the effect after set-up; the call with 0 after rendering
    // suspends it again.
    plugin.dispatch(op::mainsChanged, 0, 1);
    // A negative initialDelay counts as no latency.
    const int latency = std::max(0, plugin.effect->initialDelay);
    noteLongLatency(latency, in, inPath, s.raw);

    const Plugin::Path path = s.doublePrecision ? Plugin::Path::doubleReplacing
                              : s.accumulate    ? Plugin::Path::accumulating
                                                : Plugin::Path::replacing;
    // Called by renderToFile for each block. The accumulating call adds into its outputs, so they
    // are zeroed first to give the same result as replacing.
    ProcessBlock process = [&](const float* const* inputs, float* const* outputs, int channels, int frames,
                               std::string&) {
        if (path == Plugin::Path::accumulating)
            for (int c = 0; c < channels; ++c)
                std::memset(outputs[c], 0, size_t(frames) * sizeof(float));
        // const_cast is there because process takes non-const input pointers.
        plugin.process(path, const_cast<float* const*>(inputs), outputs, channels, channels, frames);
        return true;
    };
    RenderTotals totals;
    if (!renderToFile(in, outPath, s.settings(latency), process, totals))
        return exitFailed;
    plugin.dispatch(op::mainsChanged, 0, 0);
    const char* how = s.doublePrecision ? "double precision" : s.accumulate ? "accumulating" : "single precision";
    std::string what = program >= 0 ? "preset \"" + plugin.programName(program) + "\"" : "current settings";
    printRenderSummary(what, totals, in, s.callFrames(), how, latency, s.raw, outType, outPath);
    return exitOk;
}

// Every sample of two audio files, bit for bit; the files' headers do not matter. Exit status 0 the
// same, 1 different, 2 when either cannot be read or the answer cannot be written (as cmp and diff
// answer).
constexpr int compareDifferent = 1;
// Also given to the command table as the compare command's failure status, so its own errors
// answer 2 rather than the tool's usual 1.
constexpr int compareUnreadable = 2;

// A difference in channel count or rate answers 1 before any sample is read. After that, the two
// files are read in matching chunks until the first differing sample or a difference in length.
int compareCommand(const std::vector<std::string>& args, const Settings& s)
{
    AudioReader a, b;
    std::string error;
    // b is opened only when a opened, so error holds the message of whichever file failed.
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
        // b is not read after a has failed, so error keeps a's message.
        int64_t m = n < 0 ? -1 : b.read(y.data(), chunk, error);
        if (n < 0 || m < 0)
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return compareUnreadable;
        }
        // memcmp compares the bits, so 0.0 and -0.0 differ, while two NaNs with the same bits
        // count as equal.
        for (int64_t i = 0; i < std::min(n, m) * a.channels(); ++i)
            if (std::memcmp(&x[size_t(i)], &y[size_t(i)], sizeof(float)) != 0)
            {
                // The index splits into channel and frame. For example, stereo with i = 9 is
                // channel 1 at frame frame + 4.
                std::printf("channel %lld differs first at frame %lld: %.9g against %.9g\n",
                            static_cast<long long>(i % a.channels()), static_cast<long long>(frame + i / a.channels()),
                            double(x[size_t(i)]), double(y[size_t(i)]));
                return compareDifferent;
            }
        // n and m are the sizes of the last chunks read, so restA and restB start from them and
        // add whatever each file still holds.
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
            std::printf("different lengths: %s against %lld (the same up to frame %lld)\n",
                        framesText(frame + restA).c_str(), static_cast<long long>(frame + restB),
                        static_cast<long long>(frame + std::min(restA, restB)));
            return compareDifferent;
        }
        // Both reads returned 0 at the same time, so the files end together.
        if (n == 0)
            break;
        frame += n;
    }
    std::printf("same bits, %s of %s\n", channelsText(a.channels()).c_str(), framesText(frame).c_str());
    return exitOk;
}

int run(int argc, char** argv)
{
    Settings s;
    // The commands that load the library named first.
    auto withLibrary = [](auto body) {
        return [body](const std::vector<std::string>& args) {
            Library library(args[0]);
            if (library.entry() == nullptr)
            {
                std::fprintf(stderr, "%s\n", library.error().c_str());
                return exitFailed;
            }
            return body(library, args);
        };
    };
    // ... and of those, the ones that open an effect from it.
    auto withEffect = [withLibrary](auto body) {
        // Builds on withLibrary: a fresh Host and Plugin are made for each call, and the body runs
        // only when the entry point returned an effect.
        return withLibrary([body](Library& library, const std::vector<std::string>& args) {
            Host host;
            Plugin plugin(library, host);
            if (!plugin.valid())
            {
                std::fprintf(stderr, "%s\n", cannotLoad(args[0], "its entry point returned no plug-in").c_str());
                return exitFailed;
            }
            return body(plugin, args);
        });
    };
    // Each entry gives the command's name, its count of arguments and its usage line, then the
    // option, file and check callbacks, the body, and for compare its own failure status.
    CommandTable table{
        "vst2host",
        helpText(),
        {
            {"info", 1, "info <library>", {}, {}, {}, {},
             withEffect([](Plugin& plugin, const std::vector<std::string>&) { return info(plugin); })},
            {"render", 3, "render <library> <input> <output> [options]", [&] { return renderOptions(s); }, {},
             [](const std::vector<std::string>& args) {
                 return FileList{{args[0], "the plug-in", NamedFile::plugin},
                                 {args[1], "the input", NamedFile::input},
                                 {args[2], "the output", NamedFile::output}};
             },
             [&](const std::vector<std::string>& args) { checkRenderTypes(args[1], args[2], s); },
             withEffect([&](Plugin& plugin, const std::vector<std::string>& args) {
                 return renderCommand(plugin, args, s);
             })},
            // Reads only; a file it cannot read answers its own status 2, and so does a report it
            // could not give (1 is "different").
            {"compare", 2, "compare <audio> <audio>", [&] { return compareOptions(s); }, {}, {},
             [&](const std::vector<std::string>& args) {
                 // Before anything is opened, compare refuses empty names, layout options without
                 // raw input, and naming one file twice.
                 const FileList files{{args[0], "the first file", NamedFile::input},
                                      {args[1], "the second file", NamedFile::input}};
                 refuseEmptyNames(files);
                 refuseLayoutWithoutRawInput(s, args);
                 refuseSameFiles(files);
             },
             [&](const std::vector<std::string>& args) { return compareCommand(args, s); }, compareUnreadable},
        }};
#if defined(_WIN32)
    // edit uses withLibrary rather than withEffect because editCommand opens its own effect.
    // --seconds is held between 0 and maxEditorSeconds.
    table.commands.push_back({"edit", 1, "edit <library> [--seconds X]",
                              [&] {
                                  Options o;
                                  o.number("--seconds", s.seconds, 0.0, maxEditorSeconds, editorSecondsHelp);
                                  return o;
                              },
                              {}, {}, {}, withLibrary([&](Library& library, const std::vector<std::string>&) {
                                  return editCommand(library, s.seconds);
                              })});
#endif
    return runCommand(table, argc, argv);
}

} // namespace

// toolMain runs run under the tool's name.
int main(int argc, char** argv)
{
    return toolMain("vst2host", argc, argv, run);
}
