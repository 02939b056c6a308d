// aaxhost: the project's stand-in AAX host on the command line.
//
//   aaxhost describe <bundle>
//   aaxhost render <bundle> <input> <output> [--param ID=VALUE]... [--chunk FILE] [--bypass] [--block N]
//           [--channels N] [--rate HZ]
//   aaxhost presets <bundle> <folder>
//
// <bundle> is the quiltra.aaxplugin folder or the library file. Audio files as vst3host reads and
// writes them (WAV natively; raw float32 ".f32" everywhere). Parameter identifiers are the plug-in's
// AAX ones: "MasterBypassID" and the decimal index of each parameter.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audiofile.h"
#include "host.h"

namespace {

using namespace ah;

int usage()
{
    std::fprintf(stderr, "usage:\n"
                         "  aaxhost describe <bundle>\n"
                         "  aaxhost render <bundle> <input> <output> [--param ID=VALUE]... [--chunk FILE] [--bypass]\n"
                         "          [--block N] [--channels N] [--rate HZ]\n"
                         "  aaxhost presets <bundle> <folder>\n");
    return 2;
}

std::string fourChars(int32_t v)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        char c = char((uint32_t(v) >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

int describe(Session& session)
{
    uint64_t sdk = 0;
    session.library.getSDKVersion(&sdk);
    Collection& c = *session.collection;
    std::printf("SDK version 0x%016llX\nmanufacturer \"%s\", package version %u\n", (unsigned long long)sdk,
                c.manufacturer.c_str(), c.packageVersions.empty() ? 0u : c.packageVersions.back());
    for (auto& n : c.packageNames)
        std::printf("package name \"%s\"\n", n.c_str());
    for (auto& [id, e] : c.effects)
    {
        std::printf("effect \"%s\"\n", id.c_str());
        for (auto& n : e->names)
            std::printf("  name \"%s\"\n", n.c_str());
        for (auto cat : e->categories)
            std::printf("  category 0x%04X\n", cat);
        for (auto& [p, i] : e->procs)
            std::printf("  procedure %d %s\n", i, p != nullptr ? "set" : "null");
        for (ComponentDescriptor* comp : e->components)
        {
            std::printf("  component:");
            for (auto& f : comp->fields)
                std::printf(" %s(%u%s)", f.what.c_str(), f.field,
                            f.what == "privateData" ? (", " + std::to_string(f.a)).c_str()
                            : f.what == "midiNode" ? (", \"" + f.name + "\"").c_str() : "");
            std::printf("\n");
            for (auto& p : comp->processes)
            {
                std::printf("    process procedure %s, properties:", p.procedure != nullptr ? "set" : "null");
                if (p.properties != nullptr)
                    for (auto& [id, v] : p.properties->properties)
                        std::printf(" %d=%d%s", id, v, (id >= 11 && id <= 14) ? (" '" + fourChars(v) + "'").c_str() : "");
                std::printf("\n");
            }
        }
    }
    return 0;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

int renderCommand(Session& session, int argc, char** argv)
{
    if (argc < 5)
        return usage();
    RenderOptions options;
    int channels = 2;
    double rate = 44100.0;
    for (int i = 5; i < argc; ++i)
    {
        const std::string s = argv[i];
        const bool hasValue = i + 1 < argc;
        try
        {
            if (s == "--bypass")
                options.bypass = true;
            else if (!hasValue)
                return usage();
            else if (s == "--param")
            {
                const std::string v = argv[++i];
                const size_t eq = v.find('=');
                if (eq == std::string::npos)
                    return usage();
                options.params.emplace_back(v.substr(0, eq), std::stod(v.substr(eq + 1)));
            }
            else if (s == "--chunk")
            {
                if (!readFile(argv[++i], options.chunk))
                {
                    std::fprintf(stderr, "cannot read %s\n", argv[i]);
                    return 1;
                }
            }
            else if (s == "--block")
                options.blockSize = std::stoi(argv[++i]);
            else if (s == "--channels")
                channels = std::stoi(argv[++i]);
            else if (s == "--rate")
                rate = std::stod(argv[++i]);
            else
                return usage();
        }
        catch (const std::exception&)
        {
            std::fprintf(stderr, "bad number after %s\n", s.c_str());
            return 2;
        }
    }
    vh::Audio in;
    std::string error;
    if (!vh::readAudio(argv[3], in, error, channels, rate))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    options.sampleRate = float(in.sampleRate);
    RenderResult r = render(session, in.channels, options);
    if (!r.ok)
    {
        std::fprintf(stderr, "render failed: %s\n", r.error.c_str());
        return 1;
    }
    vh::Audio out;
    out.sampleRate = in.sampleRate;
    out.channels = r.output;
    if (!vh::writeAudio(argv[4], out, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%zu frames, %zu channels at %.0f Hz, block %d, latency %d samples\n", in.channels[0].size(),
                in.channels.size(), in.sampleRate, options.blockSize, r.latencies.empty() ? -1 : r.latencies.back());
    std::printf("  wrote %s\n", argv[4]);
    return 0;
}

// A file name from a preset name: letters, digits, space, '-' and '_' kept, anything else '_'.
std::string safeFileName(const std::string& name)
{
    std::string s;
    for (char c : name)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') ? c : '_';
    return s.empty() ? "preset" : s;
}

int presets(Session& session, const std::string& folder)
{
    std::vector<PresetFile> files = enumeratePresets(session.library);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int index = 0;
    for (const PresetFile& f : files)
    {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d ", index++);
        const std::filesystem::path path = std::filesystem::path(folder) / (prefix + safeFileName(f.name) + ".tfx");
        const std::filesystem::path partial = path.string() + ".part";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
            if (!out)
            {
                std::fprintf(stderr, "cannot write %s\n", partial.string().c_str());
                return 1;
            }
        }
        std::filesystem::rename(partial, path, ec);
        if (ec)
        {
            std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
            return 1;
        }
        std::printf("%s (%zu bytes)\n", path.string().c_str(), f.bytes.size());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    Session session(argv[2]);
    if (command == "presets")
    {
        if (argc != 4)
            return usage();
        if (!session.library.ok())
        {
            std::fprintf(stderr, "%s\n", session.library.error.c_str());
            return 1;
        }
        return presets(session, argv[3]);
    }
    if (!session.start())
    {
        std::fprintf(stderr, "%s\n", session.error.c_str());
        return 1;
    }
    int status;
    if (command == "describe")
        status = describe(session);
    else if (command == "render")
        status = renderCommand(session, argc, argv);
    else
        status = usage();
    session.shutdown();
    std::vector<std::string> held = session.heldReferences();
    for (const std::string& h : held)
        std::fprintf(stderr, "the plug-in still holds a reference: %s\n", h.c_str());
    const int32_t live = session.library.canUnloadNow();
    if (live != 0)
        std::fprintf(stderr, "ACFCanUnloadNow answers %d\n", live);
    return (status == 0 && held.empty() && live == 0) ? 0 : (status != 0 ? status : 1);
}
