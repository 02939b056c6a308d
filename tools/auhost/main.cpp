// auhost: the project's command-line Audio Unit host (stand-in frameworks). Run it without arguments
// for its commands and options. Exit status: 0 done, 1 failed (nothing existing was replaced), 2 bad
// command line.

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "hosttool.h"
#include "unit.h"

namespace {

using auhost::kUTF8;
using namespace hosttool;
using auhost::Host;
using auhost::Unit;
namespace scope = auhost::scope;
namespace sel = auhost::selector;

const char* const usageText =
    "usage:\n"
    "  auhost info <library>                       the plug-in's buses, layouts, parameters and presets\n"
    "  auhost render <library> <input> <output> [options]\n"
    "                                              renders an audio file through the plug-in\n"
    "  auhost help                                 this text\n"
    "\n"
    "render options:\n";

using Settings = hosttool::RenderOptions;

Options renderOptions(Settings& s)
{
    Options o;
    // The render options write straight into the given settings: preset and parameter texts, block
    // sizes, then the raw-stream switch, so parsing the command line fills the same Settings that
    // renderCommand later reads.
    o.presetAndParams(s.preset, s.params, false).blockSizes(s, true).rawStream(s);
    return o;
}

std::string helpText()
{
    // A default Settings serves only to build the option list for the help text; its values are
    // never used for rendering.
    Settings s;
    return std::string(usageText) + renderOptions(s).help() + "\nNames of presets and parameters are matched without regard to "
           "case.\n" + audioFilesHelp();
}

// The text of a CFString the unit handed over, released.
std::string takeString(const void* string)
{
    return auhost::takeString(string, "", "?");
}

struct ParameterInfo
{
    char name[52];
    const void* unitName;
    uint32_t clumpID;
    const void* cfNameString;
    uint32_t unit;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};
// Checks the layout the unit fills: name takes bytes 0–51, the two pointers are aligned to 56 and
// 72, clumpID sits at 64, and the five 4-byte fields run from 80 to 100, padded to 104.
static_assert(sizeof(ParameterInfo) == 104);

struct Parameter
{
    uint32_t id;
    std::string name;
    float defaultValue;
};

std::vector<Parameter> parameters(Unit& unit)
{
    std::vector<Parameter> out;
    uint32_t size = 0;
    uint8_t writable = 0;
    // Two steps: info reports the byte size of the ID list, then the list is read into size / 4
    // words; a failed size query gives an empty result.
    if (unit.info(3, scope::global, 0, size, writable) != 0)
        return out;
    std::vector<uint32_t> ids(size / 4);
    // An empty list skips the read, and a failed read drops every parameter, not just some.
    if (!ids.empty() && unit.call(sel::getProperty, {3, scope::global, 0, Host::w(ids.data()), Host::w(&size)}) != 0)
        return out;
    for (uint32_t id : ids)
    {
        ParameterInfo info{};
        // A parameter whose info cannot be read is left out, so the result may hold fewer entries
        // than ids.
        if (unit.get(4, scope::global, id, info) != 0)
            continue;
        // The CF name, when present, is preferred over the fixed 52-byte name and is released by
        // takeString.
        std::string name = info.cfNameString != nullptr ? takeString(info.cfNameString) : std::string(info.name);
        out.push_back({id, name, info.defaultValue});
    }
    return out;
}

std::string valueText(Unit& unit, uint32_t id, float value)
{
    struct
    {
        uint32_t paramID;
        const float* value;
        const void* outString;
    } request{id, &value, nullptr};
    if (unit.get(33, scope::global, 0, request) != 0 || request.outString == nullptr)
        return "?";
    return takeString(request.outString);
}

// The factory presets: number and name of each; empty when the unit has none.
std::vector<std::pair<int32_t, std::string>> presets(Unit& unit)
{
    std::vector<std::pair<int32_t, std::string>> out;
    const void* array = nullptr;
    // A failed read or a null array both yield an empty list, which resolvePreset then reports as
    // having no match.
    if (unit.get(24, scope::global, 0, array) != 0 || array == nullptr)
        return out;
    for (long i = 0, n = CFArrayGetCount(array); i < n; ++i)
    {
        const auto* p = static_cast<const auhost::AUPreset*>(CFArrayGetValueAtIndex(array, i));
        char name[256] = {};
        // A preset without a name keeps the zeroed buffer, so it lists with an empty name; names
        // longer than the buffer allows fail conversion the same way.
        if (p->presetName != nullptr)
            CFStringGetCString(p->presetName, name, sizeof name, kUTF8);
        out.emplace_back(p->presetNumber, name);
    }
    // The preset structs live inside the array, so number and name are copied out before this
    // release.
    CFRelease(array);
    return out;
}

bool open(Unit& unit, const std::string& path)
{
    if (!unit.host().loaded())
    {
        // dlerror gives the loader's message when one is pending; otherwise the fixed text about
        // the missing entry is shown.
        const char* why = dlerror();
        std::fprintf(stderr, "%s\n", cannotLoad(path, why != nullptr ? why : "it exports no nemraAUEntryPoint").c_str());
        return false;
    }
    if (!unit.open())
    {
        std::fprintf(stderr, "the plug-in did not open an instance\n");
        return false;
    }
    return true;
}

int info(Unit& unit)
{
    const int32_t version = unit.call(-4, {});
    // The version word splits as 16/8/8 bits: 0x00010203 prints 1.2.3.
    std::printf("component version %d.%d.%d\n", (version >> 16) & 0xFFFF, (version >> 8) & 0xFF, version & 0xFF);
    for (uint32_t sc : {scope::input, scope::output})
    {
        uint32_t count = 0;
        // Return codes of these reads are ignored; a failed count stays 0 and lists no buses.
        unit.get(11, sc, 0, count);
        for (uint32_t b = 0; b < count; ++b)
        {
            const void* name = nullptr;
            auhost::AudioStreamBasicDescription f{};
            unit.get(30, sc, b, name);
            unit.get(8, sc, b, f);
            std::printf("%s bus %u: \"%s\", %s\n", sc == scope::input ? "input" : "output", b,
                        takeString(name).c_str(), channelsText(int(f.mChannelsPerFrame)).c_str());
        }
    }
    int16_t layouts[64] = {};
    uint32_t bytes = sizeof layouts;
    if (unit.call(sel::getProperty, {13, scope::global, 0, Host::w(layouts), Host::w(&bytes)}) == 0)
    {
        std::printf("channel layouts:");
        // Each entry is an in/out pair of 16-bit counts, so bytes / 4 pairs; the 64-entry buffer
        // holds at most 32 pairs.
        for (uint32_t i = 0; i < bytes / 4; ++i)
            std::printf(" %d in %d out%s", layouts[2 * i], layouts[2 * i + 1], i + 1 < bytes / 4 ? "," : "\n");
    }
    double latency = 0.0, tail = 0.0;
    unit.get(12, scope::global, 0, latency);
    unit.get(20, scope::global, 0, tail);
    // Latency is read in seconds and shown in samples at a fixed 44100 Hz: 0.01 s prints 441
    // samples.
    std::printf("latency %.0f samples (%.6f s), tail %.3f s at 44100 Hz\n", std::round(latency * 44100.0), latency, tail);
    const std::vector<Parameter> params = parameters(unit);
    std::printf("%zu parameters:\n", params.size());
    std::printf("  %5s  %-16s %9s  %s\n", "index", "name", "default", "value");
    for (const Parameter& p : params)
    {
        float v = 0.0f;
        // A failed read leaves v at 0, which is then formatted like any other value.
        unit.getParameter(p.id, v);
        std::printf("  %5u  %-16s %9.6f  %s\n", p.id, p.name.c_str(), p.defaultValue, valueText(unit, p.id, v).c_str());
    }
    const auto list = presets(unit);
    std::printf("%zu presets:\n", list.size());
    for (const auto& [number, name] : list)
        std::printf("  %2d  %s\n", number, name.c_str());
    return exitOk;
}

// The preset chosen by name or number; throws UsageError listing the presets when there is none.
std::pair<int32_t, std::string> resolvePreset(Unit& unit, const std::string& preset)
{
    const auto list = presets(unit);
    std::vector<Named> named;
    for (const auto& [number, name] : list)
        named.push_back({std::to_string(number), name});
    return list[findNamed(named, preset, "--preset", "preset")];
}

// NAME|ID=VALUE pairs, checked against the unit's parameters; throws UsageError.
std::vector<std::pair<uint32_t, float>> resolveParams(Unit& unit, const std::vector<std::string>& texts)
{
    const std::vector<Parameter> known = parameters(unit);
    std::vector<Named> named;
    for (const Parameter& p : known)
        named.push_back({std::to_string(p.id), p.name});
    std::vector<std::pair<uint32_t, float>> out;
    for (const ParamSetting& p : parseParamSettings(named, texts))
        out.emplace_back(known[p.index].id, static_cast<float>(p.value));
    return out;
}

// The current block's input, handed to the unit when it pulls.
struct BlockInput
{
    const float* const* channels = nullptr;
    uint32_t count = 0;

    static int32_t pull(void* refCon, uint32_t*, const auhost::AudioTimeStamp*, uint32_t, uint32_t frames,
                        auhost::AudioBufferList2* list)
    {
        const auto* self = static_cast<const BlockInput*>(refCon);
        for (uint32_t b = 0; b < list->mNumberBuffers; ++b)
        {
            // Each buffer is assumed to hold at least frames floats; buffers beyond the block's
            // channel count get silence.
            auto* to = static_cast<float*>(list->mBuffers[b].mData);
            if (b < self->count)
                std::copy(self->channels[b], self->channels[b] + frames, to);
            else
                std::fill(to, to + frames, 0.0f);
        }
        return 0;
    }
};

int renderCommand(Unit& unit, const std::vector<std::string>& args, const Settings& s)
{
    const std::string& inPath = args[1];
    const std::string& outPath = args[2];
    const AudioType outType = outputTypeOf(outPath);
    std::pair<int32_t, std::string> preset{-1, ""};
    // Preset and parameter names are resolved before the input is opened, so a bad name fails as a
    // usage error without touching the files.
    if (!s.preset.empty())
        preset = resolvePreset(unit, s.preset);
    const std::vector<std::pair<uint32_t, float>> params = resolveParams(unit, s.params);
    AudioReader in;
    if (!openRenderInput(in, inPath, s.channels, s.rate))
        return exitFailed;

    const auto channels = static_cast<uint32_t>(in.channels());
    const auto format = Unit::format(channels, in.sampleRate());
    BlockInput input;
    // Input and output get the same format, so the unit must process the file's channel count in
    // place; the render callback points at input, which outlives every render below.
    if (unit.set(8, scope::input, 0, format) != 0 || unit.set(8, scope::output, 0, format) != 0 ||
        unit.set(14, scope::global, 0, static_cast<uint32_t>(s.announcedBlock())) != 0 ||
        unit.set(23, scope::input, 0, auhost::AURenderCallbackStruct{&BlockInput::pull, &input}) != 0)
    {
        std::fprintf(stderr, "the plug-in refused %s at %.0f Hz\n", channelsText(in.channels()).c_str(), in.sampleRate());
        return exitFailed;
    }
    // A preset index of -1 means no preset was asked for.
    if (preset.first >= 0)
    {
        const void* name = CFStringCreateWithCString(nullptr, preset.second.c_str(), kUTF8);
        // The preset is applied before the parameters, so explicit parameter values override what
        // the preset set.
        const int32_t r = unit.set(36, scope::global, 0, auhost::AUPreset{preset.first, name});
        CFRelease(name);
        if (r != 0)
        {
            std::fprintf(stderr, "the plug-in refused preset %d \"%s\"\n", preset.first, preset.second.c_str());
            return exitFailed;
        }
    }
    for (const auto& [id, value] : params)
        if (unit.setParameter(id, value) != 0)
        {
            std::fprintf(stderr, "the plug-in refused parameter %u = %g\n", id, double(value));
            return exitFailed;
        }
    // Initialisation comes after format, block size, preset and parameters are all set.
    if (unit.call(sel::initialize, {}) != 0)
    {
        std::fprintf(stderr, "the plug-in did not create and initialise an instance\n");
        return exitFailed;
    }
    double latencySeconds = 0.0;
    // Latency is read after initialisation and rounded to samples at the file's rate: 0.005 s at
    // 48000 Hz gives 240.
    unit.get(12, scope::global, 0, latencySeconds);
    const auto latency = static_cast<uint32_t>(std::llround(latencySeconds * in.sampleRate()));
    noteLongLatency(latency, in, inPath, s.raw);

    double sampleTime = 0.0;
    ProcessBlock process = [&](const float* const* inputs, float* const* outputs, int count, int frames,
                               std::string& why) {
        // The pull callback reads these fields, so they must point at the current block before
        // render is called.
        input.channels = inputs;
        input.count = static_cast<uint32_t>(count);
        const int32_t r = unit.render(sampleTime, static_cast<uint32_t>(frames), outputs, static_cast<uint32_t>(count));
        if (r != 0)
        {
            why = "the plug-in failed to render (status " + std::to_string(r) + ")";
            return false;
        }
        // Sample time advances only after a successful render, so consecutive blocks carry
        // contiguous times: blocks of 512 start at 0, 512, 1024.
        sampleTime += frames;
        return true;
    };
    RenderTotals totals;
    // The latency goes into the output settings, and any failure of reading, rendering or writing
    // ends the command with exitFailed.
    if (!renderToFile(in, outPath, s.settings(latency), process, totals))
        return exitFailed;
    const std::string what = preset.first >= 0 ? "preset \"" + preset.second + "\"" : "current settings";
    printRenderSummary(what, totals, in, s.callFrames(), nullptr, latency, s.raw, outType, outPath);
    return exitOk;
}

int run(int argc, char** argv)
{
    Settings s;
    // Every command opens the unit of the library named first.
    auto withUnit = [](auto body) {
        // Each call loads the library named by args[0] afresh and opens one instance; the unit is
        // closed and unloaded when this lambda returns.
        return [body](const std::vector<std::string>& args) {
            Unit unit(loaderPath(args[0]).c_str());
            if (!open(unit, args[0]))
                return exitFailed;
            return body(unit, args);
        };
    };
    // The render entry's option builder and check capture s by reference, so the values they parse
    // reach renderCommand through the same Settings.
    const CommandTable table{
        "auhost",
        helpText(),
        {
            {"info", 1, "info <library>", {}, {}, {}, {},
             withUnit([](Unit& unit, const std::vector<std::string>&) { return info(unit); })},
            {"render", 3, "render <library> <input> <output> [options]", [&] { return renderOptions(s); }, {},
             [](const std::vector<std::string>& args) {
                 // The three paths are named by role, which the command table checks before the
                 // command body runs.
                 return FileList{{args[0], "the plug-in", NamedFile::plugin},
                                 {args[1], "the input", NamedFile::input},
                                 {args[2], "the output", NamedFile::output}};
             },
             [&](const std::vector<std::string>& args) { checkRenderTypes(args[1], args[2], s); },
             withUnit([&](Unit& unit, const std::vector<std::string>& args) { return renderCommand(unit, args, s); })},
        }};
    return runCommand(table, argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    return toolMain("auhost", argc, argv, run);
}
