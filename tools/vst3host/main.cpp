// vst3host: the project's command-line VST 3 host.
//
//   vst3host info <bundle>
//   vst3host render <bundle> <input> <output> [--preset NAME|N] [--param ID=VALUE]... [--block N]
//            [--max-block N] [--state FILE] [--save-state FILE] [--channels N] [--rate HZ]
//   vst3host save-state <bundle> <file> [--preset NAME|N] [--param ID=VALUE]...
//   vst3host load-state <bundle> <file>
//
// Audio files are WAV (or anything libsndfile reads) natively; raw interleaved float32 files (.f32)
// everywhere, with --channels and --rate giving their layout.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audiofile.h"
#include "host.h"

namespace {

using namespace vh;

int usage()
{
    std::fprintf(stderr,
                 "usage:\n"
                 "  vst3host info <bundle>\n"
                 "  vst3host render <bundle> <input> <output> [--preset NAME|N] [--param ID=VALUE]...\n"
                 "           [--block N] [--max-block N] [--state FILE] [--save-state FILE] [--channels N] [--rate HZ]\n"
                 "  vst3host save-state <bundle> <file> [--preset NAME|N] [--param ID=VALUE]...\n"
                 "  vst3host load-state <bundle> <file>\n");
    return 2;
}

struct Args
{
    std::vector<std::string> positional;
    std::string preset;
    std::vector<std::pair<ParamID, double>> params;
    int block = 512;
    int maxBlock = 0;
    int channels = 2;
    double rate = 44100.0;
    std::string stateIn, stateOut;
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
                return "";
            }
            return argv[++i];
        };
        try
        {
            if (s == "--preset")
                a.preset = value();
            else if (s == "--param")
            {
                std::string v = value();
                size_t eq = v.find('=');
                if (eq == std::string::npos)
                    a.error = "--param takes ID=VALUE";
                else
                    a.params.emplace_back(ParamID(std::stoul(v.substr(0, eq))), std::stod(v.substr(eq + 1)));
            }
            else if (s == "--block")
                a.block = std::stoi(value());
            else if (s == "--max-block")
                a.maxBlock = std::stoi(value());
            else if (s == "--channels")
                a.channels = std::stoi(value());
            else if (s == "--rate")
                a.rate = std::stod(value());
            else if (s == "--state")
                a.stateIn = value();
            else if (s == "--save-state")
                a.stateOut = value();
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
    return a;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

std::string hex(const uint8_t* b, size_t n)
{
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
    size_t n = 0;
    while (n < size && text[n] != 0)
        ++n;
    return std::string(text, n);
}

std::string valueText(Instance& plugin, ParamID id, double value)
{
    u16char text[128] = {};
    if (plugin.controller->vtbl->getParamStringByValue(plugin.controller, id, value, text) != result::ok)
        return "?";
    return narrow(text, 128);
}

int info(Factory* factory)
{
    FactoryInfo fi{};
    factory->vtbl->getFactoryInfo(factory, &fi);
    std::printf("factory: vendor \"%s\", url \"%s\", email \"%s\", flags %d\n", field(fi.vendor, 64).c_str(),
                field(fi.url, 256).c_str(), field(fi.email, 128).c_str(), fi.flags);
    int classes = factory->vtbl->countClasses(factory);
    for (int i = 0; i < classes; ++i)
    {
        ClassInfo2 ci{};
        if (factory->vtbl->getClassInfo2(factory, i, &ci) != result::ok)
            continue;
        std::printf("class %d: \"%s\" (%s, %s), vendor \"%s\", version %s, %s, cid %s, cardinality 0x%X, flags %u\n", i,
                    field(ci.name, 64).c_str(), field(ci.category, 32).c_str(), field(ci.subCategories, 128).c_str(),
                    field(ci.vendor, 64).c_str(), field(ci.version, 64).c_str(), field(ci.sdkVersion, 64).c_str(),
                    hex(ci.cid, 16).c_str(), unsigned(ci.cardinality), ci.classFlags);
    }
    Instance plugin(factory);
    if (!plugin.valid() || plugin.initialize() != result::ok)
    {
        std::fprintf(stderr, "cannot create and initialise the plug-in\n");
        return 1;
    }
    for (int dir = 0; dir < 2; ++dir)
        for (int type = 0; type < 2; ++type)
        {
            int n = plugin.component->vtbl->getBusCount(plugin.component, type, dir);
            for (int b = 0; b < n; ++b)
            {
                BusInfo bi{};
                plugin.component->vtbl->getBusInfo(plugin.component, type, dir, b, &bi);
                std::printf("%s %s bus %d: \"%s\", %d channels, flags %u\n", type == kAudio ? "audio" : "event",
                            dir == kInput ? "input" : "output", b, narrow(bi.name, 128).c_str(), bi.channelCount,
                            bi.flags);
            }
        }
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
        double v = plugin.controller->vtbl->getParamNormalized(plugin.controller, p.id);
        std::printf("  %5d %4u  %-16s %-16s %-5s %5d %9.6f %#8x  %s\n", i, p.id, narrow(p.title, 128).c_str(),
                    narrow(p.shortTitle, 128).c_str(), narrow(p.units, 128).c_str(), p.stepCount,
                    p.defaultNormalizedValue, unsigned(p.flags), valueText(plugin, p.id, v).c_str());
    }
    std::vector<std::string> names = plugin.programNames();
    std::printf("%zu presets:\n", names.size());
    for (size_t i = 0; i < names.size(); ++i)
        std::printf("  %2zu  %s\n", i, names[i].c_str());
    return plugin.teardown() ? 0 : 1;
}

bool resolvePreset(Factory* factory, const std::string& preset, int& index)
{
    index = -1;
    if (preset.empty())
        return true;
    Instance probe(factory);
    if (!probe.valid())
        return false;
    index = probe.findProgram(preset);
    probe.teardown();
    if (index < 0)
        std::fprintf(stderr, "no preset \"%s\"\n", preset.c_str());
    return index >= 0;
}

void printLevels(const char* what, const Levels& l)
{
    std::printf("  %-6s peak %7.2f dBFS   RMS %7.2f dBFS   crest %6.2f dB\n", what, l.peakDb, l.rmsDb, l.crestDb);
}

int renderCommand(Factory* factory, const Args& a)
{
    if (a.positional.size() != 3)
        return usage();
    Audio in;
    std::string error;
    if (!readAudio(a.positional[1], in, error, a.channels, a.rate))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    RenderOptions options;
    options.sampleRate = in.sampleRate;
    options.blockSize = a.block;
    options.maxBlock = a.maxBlock;
    options.params = a.params;
    if (!resolvePreset(factory, a.preset, options.preset))
        return 1;
    if (!a.stateIn.empty() && !readFile(a.stateIn, options.state))
    {
        std::fprintf(stderr, "cannot read %s\n", a.stateIn.c_str());
        return 1;
    }
    RenderResult r = render(factory, in.channels, options);
    if (!r.ok)
    {
        std::fprintf(stderr, "render failed: %s\n", r.error.c_str());
        return 1;
    }
    Audio out;
    out.sampleRate = in.sampleRate;
    out.channels = r.output;
    if (!writeAudio(a.positional[2], out, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!a.stateOut.empty() && !writeFile(a.stateOut, r.stateAfter))
    {
        std::fprintf(stderr, "cannot write %s\n", a.stateOut.c_str());
        return 1;
    }
    std::printf("%s: %zu frames, %zu channels at %.0f Hz, block %d, latency %u samples\n",
                a.preset.empty() ? "current settings" : a.preset.c_str(), in.channels[0].size(), in.channels.size(),
                in.sampleRate, a.block, r.latency);
    printLevels("input", measure(in.channels));
    printLevels("output", measure(r.output));
    std::printf("  wrote %s\n", a.positional[2].c_str());
    return 0;
}

int saveState(Factory* factory, const Args& a)
{
    if (a.positional.size() != 2)
        return usage();
    int preset = -1;
    if (!resolvePreset(factory, a.preset, preset))
        return 1;
    Instance plugin(factory);
    if (!plugin.valid() || plugin.initialize() != result::ok)
        return 1;
    if (preset >= 0)
        plugin.controller->vtbl->setParamNormalized(plugin.controller, 999, plugin.presetNormalized(preset));
    for (const auto& [id, v] : a.params)
        if (plugin.controller->vtbl->setParamNormalized(plugin.controller, id, v) != result::ok)
            std::fprintf(stderr, "parameter %u refused\n", id);
    tresult r = result::ok;
    std::vector<uint8_t> state = plugin.saveState(&r);
    bool ok = plugin.teardown() && r == result::ok && writeFile(a.positional[1], state);
    if (ok)
        std::printf("wrote %zu bytes of state to %s\n", state.size(), a.positional[1].c_str());
    return ok ? 0 : 1;
}

int loadState(Factory* factory, const Args& a)
{
    if (a.positional.size() != 2)
        return usage();
    std::vector<uint8_t> state;
    if (!readFile(a.positional[1], state))
    {
        std::fprintf(stderr, "cannot read %s\n", a.positional[1].c_str());
        return 1;
    }
    Instance plugin(factory);
    if (!plugin.valid() || plugin.initialize() != result::ok)
        return 1;
    tresult r = plugin.loadState(state);
    if (r != result::ok)
    {
        std::fprintf(stderr, "the plug-in refused the state (result %d)\n", int(r));
        plugin.teardown();
        return 1;
    }
    int count = plugin.parameterCount();
    for (int i = 0; i < count; ++i)
    {
        ParameterInfo p = plugin.parameterInfo(i);
        double v = plugin.controller->vtbl->getParamNormalized(plugin.controller, p.id);
        std::printf("  %4u  %-16s %9.6f  %s\n", p.id, narrow(p.title, 128).c_str(), v, valueText(plugin, p.id, v).c_str());
    }
    return plugin.teardown() ? 0 : 1;
}

} // namespace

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
    int status;
    {
        Module module(a.positional[0]);
        if (module.factory() == nullptr)
        {
            std::fprintf(stderr, "%s\n", module.error().c_str());
            return 1;
        }
        if (command == "info")
            status = info(module.factory());
        else if (command == "render")
            status = renderCommand(module.factory(), a);
        else if (command == "save-state")
            status = saveState(module.factory(), a);
        else if (command == "load-state")
            status = loadState(module.factory(), a);
        else
            status = usage();
    }
    return status;
}
