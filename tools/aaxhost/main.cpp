// aaxhost: the project's stand-in AAX host on the command line. Run it without arguments for its
// commands and options. Exit status: 0 done, 1 failed (nothing existing was replaced), 2 bad command
// line.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host.h"
#include "hosttool.h"

namespace {

using namespace ah;
using namespace hosttool;

const char* const usageText =
    "usage:\n"
    "  aaxhost describe <bundle>                  the description the library registers\n"
    "  aaxhost render <bundle> <input> <output> [options]\n"
    "                                             renders an audio file through the render procedure\n"
    "  aaxhost presets <bundle> <folder>          writes the factory presets as preset files\n"
    "  aaxhost help                               this text\n"
    "\n"
    "<bundle> is the quiltra.aaxplugin folder or the library itself. Parameter identifiers are the\n"
    "plug-in's AAX ones: MasterBypassID, and the decimal index of each effect parameter.\n"
    "\n"
    "render options:\n";

struct Settings
{
    std::vector<std::string> params;
    std::string chunk;
    bool bypass = false;
    int block = 512;
    bool raw = false;
    int channels = 2;
    double rate = 44100.0;
};

Options renderOptions(Settings& s)
{
    Options o;
    o.list("--param", s.params, "a parameter's normalised value, ID=VALUE with VALUE from 0 to 1")
        .text("--chunk", s.chunk, "a state chunk file to load before rendering")
        .flag("--bypass", s.bypass, "renders with the master bypass on")
        .integer("--block", s.block, minBlockSize, maxBlockSize, "frames per render call (default 512)")
        .flag("--raw", s.raw, "keeps the plug-in's latency in the output instead of compensating it")
        .integer("--channels", s.channels, 1, 2, "channels of a raw .f32 input (default 2)")
        .number("--rate", s.rate, 1000.0, 1000000.0, "sample rate of a raw .f32 input (default 44100)");
    return o;
}

std::string helpText()
{
    Settings s;
    return std::string(usageText) + renderOptions(s).help() + "\naudio files: " + audioExtensions() + "\n";
}

std::string fourChars(int32_t v)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = char((uint32_t(v) >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

int describe(Session& session)
{
    uint64_t sdk = 0;
    session.library.getSDKVersion(&sdk);
    const Collection& c = *session.collection;
    std::printf("SDK version 0x%016llX\nmanufacturer \"%s\", package version %u\n", static_cast<unsigned long long>(sdk),
                c.manufacturer.c_str(), c.packageVersions.empty() ? 0u : c.packageVersions.back());
    for (const auto& n : c.packageNames)
        std::printf("package name \"%s\"\n", n.c_str());
    for (const auto& [id, e] : c.effects)
    {
        std::printf("effect \"%s\"\n", id.c_str());
        for (const auto& n : e->names)
            std::printf("  name \"%s\"\n", n.c_str());
        for (uint32_t cat : e->categories)
            std::printf("  category 0x%04X\n", cat);
        for (const auto& [p, i] : e->procs)
            std::printf("  create procedure %d: %s\n", i, p != nullptr ? "set" : "null");
        for (const ComponentDescriptor* comp : e->components)
        {
            std::printf("  component fields:");
            for (const auto& f : comp->fields)
            {
                std::printf(" %s %u", f.what.c_str(), f.field);
                if (f.what == "privateData")
                    std::printf(" (%lld bytes)", static_cast<long long>(f.a));
                if (f.what == "midiNode")
                    std::printf(" (\"%s\")", f.name.c_str());
                std::printf(";");
            }
            std::printf("\n");
            for (const auto& p : comp->processes)
            {
                std::printf("    process procedure %s, properties:", p.procedure != nullptr ? "set" : "null");
                if (p.properties != nullptr)
                    for (const auto& [id, v] : p.properties->properties)
                    {
                        std::printf(" %d=%d", id, v);
                        if (id >= 11 && id <= 14)
                            std::printf(" '%s'", fourChars(v).c_str());
                    }
                std::printf("\n");
            }
        }
    }
    return exitOk;
}

int renderCommand(Session& session, const std::vector<std::string>& args, const Settings& s)
{
    std::string error;
    AudioReader in;
    if (!openRenderInput(in, args[1], s.channels, s.rate, "plug-in"))
        return exitFailed;
    std::vector<uint8_t> chunk;
    if (!s.chunk.empty() && !readStateFile(s.chunk, chunk, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exitFailed;
    }
    std::vector<std::pair<std::string, double>> params;
    for (const std::string& p : s.params)
    {
        const size_t eq = p.find('=');
        if (eq == std::string::npos)
            throw UsageError("--param takes ID=VALUE, not \"" + p + "\"");
        params.emplace_back(p.substr(0, eq), parseNumber("--param " + p.substr(0, eq), p.substr(eq + 1), 0.0, 1.0));
    }

    Instance plugin(session, in.channels(), in.channels(), float(in.sampleRate()));
    if (!plugin.valid() || plugin.initialize() != status::ok)
    {
        std::fprintf(stderr, "the plug-in did not create or initialise its effect parameters\n");
        return exitFailed;
    }
    if (!chunk.empty() && plugin.setChunk(chunk) != status::ok)
    {
        std::fprintf(stderr, "the plug-in refused the chunk in %s\n", s.chunk.c_str());
        return exitFailed;
    }
    for (const auto& [id, value] : params)
        if (plugin.set(id, value) != status::ok)
        {
            std::fprintf(stderr, "the plug-in has no parameter \"%s\"\n", id.c_str());
            return exitFailed;
        }
    if (s.bypass)
        plugin.set("MasterBypassID", 1.0);
    const std::vector<int32_t> reported = plugin.controller->takeLatencies();
    // Bypassed, the plug-in still delays by the latency it reported, so it is compensated all the same.
    const int latency = reported.empty() ? 0 : reported.back();

    int64_t position = 0;
    ProcessBlock process = [&](const float* const* inputs, float* const* outputs, int, int frames, std::string&) {
        plugin.transport->position = position;
        plugin.render(const_cast<float* const*>(inputs), outputs, frames);
        position += frames;
        return true;
    };
    RenderSettings rs;
    rs.blockSize = s.block;
    rs.latency = latency;
    rs.raw = s.raw;
    RenderTotals totals;
    if (!renderToFile(in, args[2], rs, process, totals))
        return exitFailed;
    std::printf("%lld frames, %d channels at %.0f Hz, block %d, latency %d samples%s\n",
                static_cast<long long>(totals.inputFrames), in.channels(), in.sampleRate(), s.block, latency,
                s.raw ? " (kept)" : " (compensated)");
    std::printf("  input  peak %7.2f dBFS   RMS %7.2f dBFS\n", totals.input.peakDb(), totals.input.rmsDb());
    std::printf("  output peak %7.2f dBFS   RMS %7.2f dBFS\n", totals.output.peakDb(), totals.output.rmsDb());
    std::printf("  wrote %s\n", args[2].c_str());
    return exitOk;
}

// A file name from a preset name: letters, digits, space, '-' and '_' kept, anything else '_'.
std::string safeFileName(const std::string& name)
{
    std::string s;
    for (char c : name)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') ? c : '_';
    return s.empty() ? "preset" : s;
}

int presets(Library& library, const std::string& folder)
{
    const std::vector<PresetFile> files = enumeratePresets(library);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
    {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return exitFailed;
    }
    for (size_t i = 0; i < files.size(); ++i)
    {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%02zu ", i);
        const std::string path = (std::filesystem::path(folder) / (prefix + safeFileName(files[i].name) + ".tfx")).string();
        std::string error;
        if (!writeFileSafely(path, files[i].bytes.data(), files[i].bytes.size(), error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return exitFailed;
        }
        std::printf("%s (%zu bytes)\n", path.c_str(), files[i].bytes.size());
    }
    return exitOk;
}

int run(int argc, char** argv)
{
    std::string command;
    if (const int status = helpOrCommand(argc, argv, helpText(), command); status >= 0)
        return status;
    Settings s;
    std::vector<std::string> args;
    if (command == "describe" || command == "presets")
        args = Options().parse(argc, argv, 2);
    else if (command == "render")
        args = renderOptions(s).parse(argc, argv, 2);
    else
        throw UsageError("unknown command \"" + command + "\" (run aaxhost help)");
    const size_t want = command == "describe" ? 1 : command == "presets" ? 2 : 3;
    if (args.size() != want)
        throw UsageError("usage: aaxhost " + command + (command == "describe" ? " <bundle>" : command == "presets" ? " <bundle> <folder>" : " <bundle> <input> <output> [options]"));

    Session session(args[0]);
    if (!session.library.ok())
    {
        std::fprintf(stderr, "%s\n", session.library.error.c_str());
        return exitFailed;
    }
    if (command == "presets")
        return presets(session.library, args[1]);
    if (!session.start())
    {
        std::fprintf(stderr, "%s\n", session.error.c_str());
        return exitFailed;
    }
    const int status = command == "describe" ? describe(session) : renderCommand(session, args, s);
    session.shutdown();
    const std::vector<std::string> held = session.heldReferences();
    for (const std::string& h : held)
        std::fprintf(stderr, "the plug-in still holds a reference to the host's %s\n", h.c_str());
    const int32_t live = session.library.canUnloadNow();
    if (live != 0)
        std::fprintf(stderr, "ACFCanUnloadNow answers %d: plug-in objects are still alive\n", live);
    return status != exitOk ? status : (held.empty() && live == 0 ? exitOk : exitFailed);
}

} // namespace

int main(int argc, char** argv)
{
    return toolMain("aaxhost", argc, argv, run);
}
