// vst3host: the project's command-line VST 3 host. Run it without arguments for its commands and
// options. Exit status: 0 done, 1 failed (nothing existing was replaced), 2 bad command line.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editorwindow.h"
#include "host.h"
#include "hosttool.h"
#include "stateexplain.h"

#if defined(_WIN32)
#include "hosttool_win32.h"
#endif

namespace {

using namespace vh;
using namespace hosttool;

// The command list printed by help; the edit line is compiled in only on Windows, and the text
// ends with the "render options:" heading, after which helpText appends the option descriptions.
const char* const usageText =
    "usage:\n"
    "  vst3host info <bundle>                      the plug-in's classes, buses, parameters and presets\n"
    "  vst3host render <bundle> <input> <output> [options]\n"
    "                                              renders an audio file through the plug-in\n"
    "  vst3host save-state <bundle> <file> [--preset NAME|INDEX] [--param NAME|ID=VALUE]...\n"
    "  vst3host load-state <bundle> <file>         loads a state and prints the parameters it sets\n"
#if defined(_WIN32)
    "  vst3host edit <bundle> [--seconds X] [--screenshot FILE.png]\n"
    "                                              opens the editor in a window for X seconds (default\n"
    "                                              30; 0 closes it at once) and prints the edits it makes\n"
#endif
    "  vst3host help                               this text\n"
    "\n"
    "render options:\n";

// One Settings object is shared by every command in run: the option tables bind its fields, and
// the command bodies read them after parsing.
struct Settings : hosttool::RenderOptions
{
    std::string stateIn;
    std::string stateOut;
    // The editor session length, used only by the Windows edit command and changed there through
    // --seconds.
    double seconds = editorSeconds;
    std::string screenshot;
};

// Binds each render option to a field of s, so parsing the command line fills s directly rather
// than returning values.
Options renderOptions(Settings& s)
{
    Options o;
    o.presetAndParams(s.preset, s.params, true)
        .blockSizes(s, true)
        .text("--state", s.stateIn, "a state file to load before rendering; not with --preset", "FILE")
        .text("--save-state", s.stateOut, "writes the plug-in's state after rendering (with the audio, or neither)",
              "FILE")
        .rawStream(s);
    return o;
}

// save-state takes only the preset and parameter options; unlike render, it has no block size,
// state file or raw stream options.
Options stateOptions(Settings& s)
{
    Options o;
    o.presetAndParams(s.preset, s.params, false);
    return o;
}

std::string helpText()
{
    // A throwaway Settings is enough here, since only the option descriptions are wanted, not any
    // parsed values.
    Settings s;
    return std::string(usageText) + renderOptions(s).help() + "\nNames of presets and parameters are matched without regard to "
           "case.\n" + audioFilesHelp();
}

std::string hex(const uint8_t* b, size_t n)
{
    // Two uppercase hex digits per byte with no separator, so the bytes {0x0A, 0xFF} give "0AFF";
    // t holds the two digits plus the terminator.
    std::string s;
    char t[4];
    for (size_t i = 0; i < n; ++i)
    {
        std::snprintf(t, sizeof t, "%02X", b[i]);
        s += t;
    }
    return s;
}

std::string field(const char* text, size_t size)
{
    // The factory's fixed-size text arrays may fill every byte with no terminator, so the length
    // stops at the first zero or at size, whichever comes first.
    size_t n = 0;
    while (n < size && text[n] != 0)
        ++n;
    return std::string(text, n);
}

std::string valueText(Instance& plugin, ParamID id, double value)
{
    // The buffer is zeroed and has 128 units, so narrow sees a terminated string even if the
    // plug-in writes nothing.
    u16char text[128] = {};
    if (plugin.controller->vtbl->getParamStringByValue(plugin.controller, id, value, text) != result::ok)
        return "?";
    return narrow(text, 128);
}

// A created and initialised instance; prints why not.
bool start(Instance& plugin)
{
    // Short-circuit order matters: initialize is called only on an instance whose three views all
    // exist.
    if (!plugin.valid() || plugin.initialize() != result::ok)
    {
        std::fprintf(stderr, "the plug-in did not create and initialise an instance\n");
        return false;
    }
    return true;
}

// Tears the instance down when a command leaves, whichever way.
struct TeardownOnExit
{
    Instance& plugin;
    // Runs teardown on every exit path, including a UsageError thrown by resolvePreset or
    // resolveParams. Its result is discarded, so the leaked-reference check is not reported on
    // these paths.
    ~TeardownOnExit() { plugin.teardown(); }
};

bool finish(Instance& plugin)
{
    // teardown returns false when the plug-in still holds a host object; that turns an otherwise
    // finished command into a failure.
    if (plugin.teardown())
        return true;
    std::fprintf(stderr, "the plug-in kept a reference to a host object after terminate\n");
    return false;
}

// The preset's index, -1 for none; throws UsageError listing the presets when there is none of that
// name or index.
int resolvePreset(Instance& plugin, const std::string& preset)
{
    // No --preset given, so no preset is applied.
    if (preset.empty())
        return -1;
    std::vector<Named> list;
    // Each preset is known both by its index as text and by its name, so "3" and a preset's name
    // both resolve; findNamed throws UsageError, listing the presets, when neither matches.
    for (const std::string& name : plugin.programNames())
        list.push_back({std::to_string(list.size()), name});
    return int(findNamed(list, preset, "--preset", "preset"));
}

// NAME|ID=VALUE pairs, checked against the plug-in's parameter list; throws UsageError.
std::vector<std::pair<ParamID, double>> resolveParams(Instance& plugin, const std::vector<std::string>& texts)
{
    std::vector<ParamID> ids;
    std::vector<Named> known;
    // Parameters are keyed by their id as text, not by list index, and by their title. For
    // example, if the parameter at index 2 has id 7, then "7=0.5" resolves to the pair (7, 0.5).
    for (int i = 0, n = plugin.parameterCount(); i < n; ++i)
    {
        const ParameterInfo p = plugin.parameterInfo(i);
        ids.push_back(p.id);
        known.push_back({std::to_string(p.id), narrow(p.title, 128)});
    }
    std::vector<std::pair<ParamID, double>> out;
    // parseParamSettings returns positions in known, which ids maps back to parameter ids; it
    // throws UsageError on an unknown name or a malformed pair.
    for (const ParamSetting& p : parseParamSettings(known, texts))
        out.emplace_back(ids[p.index], p.value);
    return out;
}

bool loadStateInto(Instance& plugin, const std::vector<uint8_t>& state, const std::string& path)
{
    if (plugin.loadState(state) == result::ok)
        return true;
    // The refusal is reported together with explainRefusedState's reading of the bytes, so the
    // user learns more than that the load failed.
    std::fprintf(stderr, "the plug-in refused the state in %s: %s\n", path.c_str(), explainRefusedState(state).c_str());
    return false;
}

int info(Factory* factory)
{
    FactoryInfo fi{};
    // fi is zeroed beforehand and the result of getFactoryInfo is ignored, so a factory that fills
    // nothing prints empty fields and flags 0.
    factory->vtbl->getFactoryInfo(factory, &fi);
    std::printf("factory: vendor \"%s\", url \"%s\", email \"%s\", flags %d\n", field(fi.vendor, 64).c_str(),
                field(fi.url, 256).c_str(), field(fi.email, 128).c_str(), fi.flags);
    int classes = factory->vtbl->countClasses(factory);
    for (int i = 0; i < classes; ++i)
    {
        ClassInfo2 ci{};
        // A class whose extended info cannot be read is skipped without any message, and the
        // remaining classes are still listed.
        if (factory->vtbl->getClassInfo2(factory, i, &ci) != result::ok)
            continue;
        std::printf("class %d: \"%s\" (%s, %s), vendor \"%s\", version %s, %s, cid %s, cardinality 0x%X, flags %u\n", i,
                    field(ci.name, 64).c_str(), field(ci.category, 32).c_str(), field(ci.subCategories, 128).c_str(),
                    field(ci.vendor, 64).c_str(), field(ci.version, 64).c_str(), field(ci.sdkVersion, 64).c_str(),
                    hex(ci.cid, 16).c_str(), unsigned(ci.cardinality), ci.classFlags);
    }
    // The instance is made from class 0 of the factory, after every class has been listed.
    Instance plugin(factory);
    if (!start(plugin))
        return exitFailed;
    // Both loops run over 0 and 1, covering audio and event buses, each as input and as output.
    for (int dir = 0; dir < 2; ++dir)
        for (int type = 0; type < 2; ++type)
        {
            int n = plugin.component->vtbl->getBusCount(plugin.component, type, dir);
            for (int b = 0; b < n; ++b)
            {
                BusInfo bi{};
                plugin.component->vtbl->getBusInfo(plugin.component, type, dir, b, &bi);
                std::printf("%s %s bus %d: \"%s\", %s, flags %u\n", type == kAudio ? "audio" : "event",
                            dir == kInput ? "input" : "output", b, narrow(bi.name, 128).c_str(),
                            channelsText(bi.channelCount).c_str(),
                            bi.flags);
            }
        }
    // Latency and tail depend on the setup, so the instance is prepared as stereo at 44100 Hz with
    // 512-frame blocks before asking for them; the result of prepare is not checked.
    plugin.prepare(2, 44100.0, 512);
    std::printf("latency %u samples, tail %u samples at 44100 Hz\n",
                plugin.processor->vtbl->getLatencySamples(plugin.processor),
                plugin.processor->vtbl->getTailSamples(plugin.processor));
    int count = plugin.parameterCount();
    std::printf("%d parameters:\n", count);
    std::printf("  %5s %4s  %-16s %-16s %-5s %5s %9s %8s  %s\n", "index", "id", "title", "short", "units", "steps",
                "default", "flags", "value");
    for (int i = 0; i < count; ++i)
    {
        ParameterInfo p = plugin.parameterInfo(i);
        // The current normalised value is shown beside the plug-in's own text for it.
        double v = plugin.controller->vtbl->getParamNormalized(plugin.controller, p.id);
        std::printf("  %5d %4u  %-16s %-16s %-5s %5d %9.6f %#8x  %s\n", i, p.id, narrow(p.title, 128).c_str(),
                    narrow(p.shortTitle, 128).c_str(), narrow(p.units, 128).c_str(), p.stepCount,
                    p.defaultNormalizedValue, unsigned(p.flags), valueText(plugin, p.id, v).c_str());
    }
    std::vector<std::string> names = plugin.programNames();
    std::printf("%zu presets:\n", names.size());
    for (size_t i = 0; i < names.size(); ++i)
        std::printf("  %2zu  %s\n", i, names[i].c_str());
    return finish(plugin) ? exitOk : exitFailed;
}

int renderCommand(Factory* factory, const std::vector<std::string>& args, const Settings& s)
{
    // args[0] is the bundle, loaded by withFactory; args[1] and args[2] are the audio files.
    const std::string& inPath = args[1];
    const std::string& outPath = args[2];
    std::string error;
    const AudioType outType = outputTypeOf(outPath);
    AudioReader in;
    if (!openRenderInput(in, inPath, s.channels, s.rate))
        return exitFailed;
    std::vector<uint8_t> state;
    // The state file is read before any instance exists, so an unreadable file fails without
    // creating the plug-in.
    if (!s.stateIn.empty() && !readStateFile(s.stateIn, state, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exitFailed;
    }

    Instance plugin(factory);
    if (!start(plugin))
        return exitFailed;
    const TeardownOnExit teardownOnExit{plugin};
    // Names can only be checked against the plug-in's own lists, so they are resolved after start;
    // a UsageError thrown here still tears the instance down through teardownOnExit.
    const int preset = resolvePreset(plugin, s.preset);
    const std::vector<std::pair<ParamID, double>> params = resolveParams(plugin, s.params);
    // The state is loaded before prepare, while the instance is still inactive.
    if (!state.empty() && !loadStateInto(plugin, state, s.stateIn))
        return exitFailed;
    // Every output is opened before the render, and none replaces its file unless all were written.
    SafeFile stateFile;
    if (!s.stateOut.empty() && !stateFile.open(s.stateOut, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exitFailed;
    }
    // The block size announced to setupProcessing comes from announcedBlock, which may differ from
    // the size used for each call.
    if (plugin.prepare(in.channels(), in.sampleRate(), s.announcedBlock()) != result::ok)
    {
        std::fprintf(stderr, "the plug-in refused %s at %.0f Hz\n", channelsText(in.channels()).c_str(), in.sampleRate());
        return exitFailed;
    }
    const uint32_t latency = plugin.processor->vtbl->getLatencySamples(plugin.processor);
    noteLongLatency(latency, in, inPath, s.raw);

    ParameterChanges changes;
    // The preset travels in the first block's parameter changes, as parameter id 999 set to the
    // normalised value that presetNormalized gives for that index.
    if (preset >= 0)
        changes.add(999, plugin.presetNormalized(preset));
    // Both kinds of change sit at offset 0. A --param naming id 999 joins the preset's queue after
    // it, so it is the later point.
    for (const auto& [id, value] : params)
        changes.add(id, value);
    ProcessContext context{};
    // The transport is always shown playing at 120 BPM; projectTimeSamples advances by each call's
    // frames, so after a first block of 512 frames the second starts at 512.
    context.state = kTempoValid | kPlaying;
    context.sampleRate = in.sampleRate();
    context.tempo = 120.0;
    bool first = true;
    // The same channel count is used for input and output. The parameter changes go only to the
    // first call, the process result is ignored, and the block always reports success.
    ProcessBlock process = [&](const float* const* inputs, float* const* outputs, int channels, int frames,
                               std::string&) {
        plugin.process(const_cast<float* const*>(inputs), channels, outputs, channels, frames,
                       first ? &changes : nullptr, &context);
        first = false;
        context.projectTimeSamples += frames;
        return true;
    };
    RenderTotals totals;
    // Handed to renderToFile. Without --save-state there is nothing to write, so it succeeds at
    // once; otherwise the state is saved and written into the already-open stateFile.
    auto writeState = [&] {
        if (s.stateOut.empty())
            return true;
        tresult r = result::isFalse;
        const std::vector<uint8_t> after = plugin.saveState(&r);
        // An empty state counts as a failure, just as a refusal does.
        if (r != result::ok || after.empty())
        {
            std::fprintf(stderr, "the plug-in did not give its state; neither %s nor %s written\n", s.stateOut.c_str(),
                         outPath.c_str());
            return false;
        }
        if (!stateFile.write(after.data(), after.size(), error) || !stateFile.flush(error))
        {
            std::fprintf(stderr, "%s; %s not written either\n", error.c_str(), outPath.c_str());
            return false;
        }
        return true;
    };
    // The state replaces its file only with the audio, and the audio only with the state.
    std::vector<SafeFile*> alongside;
    if (!s.stateOut.empty())
        alongside.push_back(&stateFile);
    if (!renderToFile(in, outPath, s.settings(latency), process, totals, writeState, alongside))
        return exitFailed;
    // The index is valid here because resolvePreset took it from this same program list.
    std::string what = preset >= 0 ? "preset \"" + plugin.programNames()[size_t(preset)] + "\"" : "current settings";
    if (!s.stateIn.empty())
        what += " from " + s.stateIn;
    printRenderSummary(what, totals, in, s.callFrames(), nullptr, latency, s.raw, outType, outPath);
    if (!s.stateOut.empty())
        std::printf("  wrote the state to %s\n", s.stateOut.c_str());
    return exitOk;
}

int saveState(Factory* factory, const std::vector<std::string>& args, const Settings& s)
{
    std::string error;
    Instance plugin(factory);
    if (!start(plugin))
        return exitFailed;
    const TeardownOnExit teardownOnExit{plugin};
    const int preset = resolvePreset(plugin, s.preset);
    const std::vector<std::pair<ParamID, double>> params = resolveParams(plugin, s.params);
    Controller* c = plugin.controller;
    // Here the preset and parameters are set on the controller directly, not through process. The
    // preset goes first so that --param values override it, and its result is not checked, while
    // each parameter's result is.
    if (preset >= 0)
        c->vtbl->setParamNormalized(c, 999, plugin.presetNormalized(preset));
    for (const auto& [id, v] : params)
        if (c->vtbl->setParamNormalized(c, id, v) != result::ok)
        {
            std::fprintf(stderr, "the plug-in refused parameter %u = %g; %s not written\n", id, v, args[1].c_str());
            return exitFailed;
        }
    tresult r = result::isFalse;
    std::vector<uint8_t> state = plugin.saveState(&r);
    // An empty state counts as a refusal, so no empty file replaces an existing one.
    if (r != result::ok || state.empty())
    {
        std::fprintf(stderr, "the plug-in did not give its state; %s not written\n", args[1].c_str());
        return exitFailed;
    }
    // Only the finished bytes reach the file, and the error text comes back from writeFileSafely.
    if (!writeFileSafely(args[1], state.data(), state.size(), error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exitFailed;
    }
    std::printf("wrote %zu bytes of state to %s\n", state.size(), args[1].c_str());
    return exitOk;
}

int loadState(Factory* factory, const std::vector<std::string>& args)
{
    std::vector<uint8_t> state;
    std::string error;
    if (!readStateFile(args[1], state, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exitFailed;
    }
    Instance plugin(factory);
    // No teardownOnExit here because nothing can throw between start and the end; the refusal path
    // tears down by hand and fails regardless of what teardown reports.
    if (!start(plugin))
        return exitFailed;
    if (!loadStateInto(plugin, state, args[1]))
    {
        plugin.teardown();
        return exitFailed;
    }
    int count = plugin.parameterCount();
    for (int i = 0; i < count; ++i)
    {
        ParameterInfo p = plugin.parameterInfo(i);
        // The values are read back from the controller after loading, with each one's display
        // text.
        double v = plugin.controller->vtbl->getParamNormalized(plugin.controller, p.id);
        std::printf("  %4u  %-16s %9.6f  %s\n", p.id, narrow(p.title, 128).c_str(), v, valueText(plugin, p.id, v).c_str());
    }
    return finish(plugin) ? exitOk : exitFailed;
}

#if defined(_WIN32)
// Opens the editor in a window of our own, runs the message loop, prints the edits the host hears.
int edit(Factory* factory, const Settings& s)
{
    Instance plugin(factory);
    if (!start(plugin))
        return exitFailed;
    int status = exitOk;
    {
        // The window lives in its own block, so it is destroyed before finish tears the instance
        // down.
        EditorWindow window(plugin);
        if (!window.open())
        {
            std::fprintf(stderr, "%s\n", window.error().c_str());
            status = exitFailed;
        }
        else
        {
            std::printf("editor open (%d x %d) for %g s\n", window.width(), window.height(), s.seconds);
            // Seconds become rounded milliseconds, pumped in 100 ms steps with a shorter last
            // step: 2.25 s gives 2250 ms, that is 22 pumps of 100 ms and one of 50. With 0 the
            // loop never runs and the window closes at once.
            const int64_t total = std::llround(s.seconds * 1000.0);
            for (int64_t elapsed = 0; elapsed < total; elapsed += 100)
            {
                window.pump(int(std::min<int64_t>(100, total - elapsed)));
                // takeEdits empties the handler's list, so each edit is printed once; restart
                // entries ('r') are not printed.
                for (const ComponentHandler::Edit& e : plugin.handler.takeEdits())
                {
                    if (e.kind == 'p')
                        std::printf("  edit %u = %.6f\n", e.id, e.value);
                    else if (e.kind == 'b' || e.kind == 'e')
                        std::printf("  %s %u\n", e.kind == 'b' ? "begin" : "end", e.id);
                }
                // Flushed after each step so the edits appear while the window is still open, even
                // when stdout is a pipe.
                std::fflush(stdout);
            }
            if (!s.screenshot.empty())
            {
                std::string error;
                // The capture is taken after the session, showing the window's final state.
                if (writePng(s.screenshot, window.capture(), window.width(), window.height(), error))
                    std::printf("wrote %s\n", s.screenshot.c_str());
                else
                {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    status = exitFailed;
                }
            }
        }
    }
    // A reference the plug-in kept after terminate turns any status into a failure.
    return finish(plugin) ? status : exitFailed;
}
#endif

int run(int argc, char** argv)
{
    Settings s;
    // Every command loads the bundle named first.
    auto withFactory = [](auto body) {
        return [body](const std::vector<std::string>& args) {
            Module module(args[0]);
            if (module.factory() == nullptr)
            {
                std::fprintf(stderr, "%s\n", module.error().c_str());
                return exitFailed;
            }
            return body(module.factory(), args);
        };
    };
    // The bundle's library, which no command may write over.
    auto plugin = [](const std::vector<std::string>& args) {
        // Listed first in every command's file list, marked as the plug-in, so that no output path
        // can name the library being run.
        return NamedFile{bundleBinaryPath(args[0]), "the plug-in", NamedFile::plugin};
    };
    // Each entry gives the name, the positional argument count with the bundle included (render
    // uses args[0] to args[2]), the usage line, the options, the file list, a pre-check and the
    // body.
    CommandTable table{
        "vst3host",
        helpText(),
        {
            {"info", 1, "info <bundle>", {}, {}, {}, {},
             withFactory([](Factory* f, const std::vector<std::string>&) { return info(f); })},
            {"render", 3, "render <bundle> <input> <output> [options]", [&] { return renderOptions(s); }, {},
             [&](const std::vector<std::string>& args) {
                 FileList files{plugin(args), {args[1], "the input", NamedFile::input},
                                {args[2], "the output", NamedFile::output}};
                 if (!s.stateIn.empty())
                     files.push_back({s.stateIn, "--state", NamedFile::input});
                 if (!s.stateOut.empty())
                     files.push_back({s.stateOut, "--save-state", NamedFile::output});
                 return files;
             },
             [&](const std::vector<std::string>& args) {
                 // Checks the input and output file types against the settings before anything is
                 // loaded.
                 checkRenderTypes(args[1], args[2], s);
                 if (!s.stateIn.empty() && !s.preset.empty())
                     throw UsageError("--state and --preset each set every parameter; give one of them (--param "
                                      "values apply after either)");
             },
             withFactory([&](Factory* f, const std::vector<std::string>& args) { return renderCommand(f, args, s); })},
            {"save-state", 2, "save-state <bundle> <file> [--preset NAME|INDEX] [--param NAME|ID=VALUE]...",
             [&] { return stateOptions(s); }, {},
             [&](const std::vector<std::string>& args) {
                 return FileList{plugin(args), {args[1], "the state file", NamedFile::output}};
             },
             {}, withFactory([&](Factory* f, const std::vector<std::string>& args) { return saveState(f, args, s); })},
            {"load-state", 2, "load-state <bundle> <file>", {}, {},
             [&](const std::vector<std::string>& args) {
                 return FileList{plugin(args), {args[1], "the state file", NamedFile::input}};
             },
             {}, withFactory(loadState)},
        }};
#if defined(_WIN32)
    // The edit command is added only on Windows, where EditorWindow exists.
    table.commands.push_back(
        {"edit", 1, "edit <bundle> [--seconds X] [--screenshot FILE.png]",
         [&] {
             Options o;
             // --seconds is limited to the range 0 to maxEditorSeconds.
             o.number("--seconds", s.seconds, 0.0, maxEditorSeconds, editorSecondsHelp)
                 .text("--screenshot", s.screenshot, "writes what the window shows at the end as a PNG file",
                       "FILE.png");
             return o;
         },
         {},
         [&](const std::vector<std::string>& args) {
             FileList files{plugin(args)};
             if (!s.screenshot.empty())
                 files.push_back({s.screenshot, "--screenshot", NamedFile::output});
             return files;
         },
         [&](const std::vector<std::string>&) {
             // The picture is PNG data: a name that promises another type is refused.
             if (!s.screenshot.empty() && !win32::namesNullDevice(s.screenshot) && extensionOf(s.screenshot) != ".png")
                 throw UsageError("--screenshot: " + s.screenshot
                                  + ": not a .png name; the picture is written as a PNG file");
             // The picture's file is made and dropped before the window opens: a folder that is
             // missing, or one that takes no new file, is known at once and not after the session.
             SafeFile trial;
             std::string error;
             if (!s.screenshot.empty() && !trial.open(s.screenshot, error))
                 throw Failure(error);
         },
         withFactory([&](Factory* f, const std::vector<std::string>&) { return edit(f, s); })});
#endif
    // runCommand parses the command line, picks the entry and runs its checks and body; its result
    // is the exit status.
    return runCommand(table, argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    // toolMain runs run under the tool's name and turns its outcome into the process exit status.
    return toolMain("vst3host", argc, argv, run);
}
