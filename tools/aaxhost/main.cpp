// aaxhost: the project's stand-in AAX host on the command line. Run it without arguments for its
// commands and options. Exit status: 0 done, 1 failed (nothing existing was replaced), 2 bad command
// line.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "hosttool.h"
#include "stateexplain.h"
#if defined(_WIN32)
#include "hosttool_win32.h"
#endif

namespace {

using namespace ah;
using namespace hosttool;

// helpText appends the generated render option lines and the audio files help after this text.
const char* const usageText =
    "usage:\n"
    "  aaxhost info <bundle>                      the description the library registers, the parameters\n"
    "                                             and the factory presets\n"
    "  aaxhost render <bundle> <input> <output> [options]\n"
    "                                             renders an audio file through the render procedure\n"
    "  aaxhost presets <bundle> <folder>          writes the factory presets as preset files\n"
    "  aaxhost help                               this text\n"
    "\n"
    "<bundle> is the quiltra.aaxplugin folder or the library itself. --param takes a parameter's name or\n"
    "its AAX identifier (MasterBypassID, and the decimal index of each other parameter; info lists\n"
    "them). Names of presets and parameters are matched without regard to case.\n"
    "\n"
    "render options:\n";

// Adds the state-file path and the bypass flag to the shared render options.
struct Settings : hosttool::RenderOptions
{
    std::string chunk;
    bool bypass = false;
};

// The same builder serves both parsing and help: it binds each option to a field of s, and
// helpText calls it on a throwaway Settings.
Options renderOptions(Settings& s)
{
    Options o;
    o.presetAndParams(s.preset, s.params, true)
        .text("--state", s.chunk, "a preset file (.tfx, as presets writes) or a bare state chunk; not with --preset",
              "FILE")
        .alias("--chunk", "--state")
        .flag("--bypass", s.bypass, "renders with the master bypass on; not with --param MasterBypassID")
        .blockSizes(s, false)
        .rawStream(s);
    return o;
}

std::string helpText()
{
    Settings s;
    return std::string(usageText) + renderOptions(s).help() + "\n" + audioFilesHelp();
}

// The four bytes are taken from the most significant down, with non-printable bytes shown as '.'.
// For example, 0x41424344 gives "ABCD" and 0x41000044 gives "A..D".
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

// The instance's parameters as --param names them: the AAX identifier and the name.
std::vector<Named> parameterNames(Instance& plugin)
{
    // Names are pushed in index order, so a name's position equals the parameter's index; the
    // known[p.index] lookups in renderCommand rely on this.
    std::vector<Named> out;
    for (int32_t i = 0, n = plugin.parameterCount(); i < n; ++i)
    {
        const std::string id = plugin.idFromIndex(i);
        out.push_back({id, plugin.name(id)});
    }
    return out;
}

// The identifier of the master bypass among the parameters.
const std::string bypassId = "MasterBypassID";

// The bytes of a state chunk from a file: a preset file (.tfx) as the library's preset export writes
// it carries a header of 56 bytes before the chunk (its length, big-endian, then zeros, the vendor,
// product, type and chunk identifiers, and 32 zeros); any other file is taken as the chunk itself.
std::vector<uint8_t> chunkOf(const std::vector<uint8_t>& file)
{
    // Three checks decide: a file of 56 bytes or fewer, a length field different from the file
    // size, or four bytes at offset 20 that differ from chunkId are all taken whole as a bare
    // chunk. For example, a 1000-byte file starting 00 00 03 E8 with the identifier at offset 20
    // yields its bytes 56 to 999, which is 944 bytes.
    constexpr size_t headerSize = 56;
    constexpr uint8_t chunkId[4] = {'N', 'e', 'm', 'r'};
    if (file.size() <= headerSize)
        return file;
    const uint32_t length = uint32_t(file[0]) << 24 | uint32_t(file[1]) << 16 | uint32_t(file[2]) << 8 | file[3];
    if (length != file.size() || !std::equal(chunkId, chunkId + 4, file.begin() + 20))
        return file;
    return std::vector<uint8_t>(file.begin() + headerSize, file.end());
}

int info(Session& session)
{
    // The description part prints what the plug-in recorded in the host objects while the session
    // started; only after that is an instance made to list parameters and presets.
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
                        // Property ids 11 to 14 are also shown as four characters.
                        if (id >= 11 && id <= 14)
                            std::printf(" '%s'", fourChars(v).c_str());
                    }
                std::printf("\n");
            }
        }
    }
    // The listing uses a fixed two-in, two-out instance at 44100 Hz, independent of any audio
    // file.
    Instance plugin(session, 2, 2, 44100.0f);
    if (!plugin.valid() || plugin.initialize() != status::ok)
    {
        std::fprintf(stderr, "the plug-in did not create or initialise its effect parameters\n");
        return exitFailed;
    }
    const std::vector<Named> params = parameterNames(plugin);
    std::printf("%zu parameters (--param NAME|ID=VALUE):\n  %-15s %-16s %9s  %s\n", params.size(), "id", "name",
                "value", "text");
    for (const Named& p : params)
        std::printf("  %-15s %-16s %9.6f  %s\n", p.key.c_str(), p.name.c_str(), plugin.get(p.key),
                    plugin.valueString(p.key).c_str());
    const std::vector<PresetFile> files = enumeratePresets(session.library);
    std::printf("%zu presets (--preset NAME|INDEX):\n", files.size());
    for (size_t i = 0; i < files.size(); ++i)
        std::printf("  %2zu  %s\n", i, files[i].name.c_str());
    return exitOk;
}

// Steps run in this order: the preset chunk is resolved, the input is opened, the state file is
// read, and an instance is made to match the input's channels and rate. The chunk is applied next,
// then each --param, then the bypass, so --param values override whatever the preset or state set.
int renderCommand(Session& session, const std::vector<std::string>& args, const Settings& s)
{
    const AudioType outType = outputTypeOf(args[2]);
    std::string error;
    std::vector<uint8_t> chunk;
    std::string what = "current settings";
    if (!s.preset.empty())
    {
        const std::vector<PresetFile> files = enumeratePresets(session.library);
        std::vector<Named> names;
        for (const PresetFile& f : files)
            names.push_back({std::to_string(names.size()), f.name});
        // Presets match by name or by their decimal index, which serves as each entry's key.
        const size_t index = findNamed(names, s.preset, "--preset", "preset");
        chunk = chunkOf(files[index].bytes);
        what = "preset \"" + files[index].name + "\"";
    }
    AudioReader in;
    if (!openRenderInput(in, args[1], s.channels, s.rate))
        return exitFailed;
    if (!s.chunk.empty())
    {
        std::vector<uint8_t> file;
        if (!readStateFile(s.chunk, file, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return exitFailed;
        }
        chunk = chunkOf(file);
        what = "state in " + s.chunk;
    }

    Instance plugin(session, in.channels(), in.channels(), float(in.sampleRate()));
    if (!plugin.valid() || plugin.initialize() != status::ok)
    {
        std::fprintf(stderr, "the plug-in did not create or initialise its effect parameters\n");
        return exitFailed;
    }
    const std::vector<Named> known = parameterNames(plugin);
    const std::vector<ParamSetting> params = parseParamSettings(known, s.params);
    // This check waits until an instance exists, because parameter keys are known only then.
    for (const ParamSetting& p : params)
        if (s.bypass && known[p.index].key == bypassId)
            throw UsageError("--bypass and --param " + known[p.index].key
                             + " both set the master bypass; give one of them");
    if (!chunk.empty() && plugin.setChunk(chunk) != status::ok)
    {
        std::fprintf(stderr, "the plug-in refused the %s: %s\n", what.c_str(),
                     explainRefusedChunk(chunk.data(), chunk.size()).c_str());
        return exitFailed;
    }
    for (const ParamSetting& p : params)
        if (plugin.set(known[p.index].key, p.value) != status::ok)
        {
            std::fprintf(stderr, "the plug-in refused parameter %s = %g\n", known[p.index].key.c_str(), p.value);
            return exitFailed;
        }
    if (s.bypass)
        plugin.set(bypassId, 1.0);
    // Drains every report made during setup and takes the last; with no report the latency is 0.
    const std::vector<int32_t> reported = plugin.controller->takeLatencies();
    // Bypassed, the plug-in still delays by the latency it reported, so it is compensated all the same.
    const int latency = reported.empty() ? 0 : reported.back();
    noteLongLatency(latency, in, args[1], s.raw);

    int64_t position = 0;
    // Before each block the transport's position is set to the frames rendered so far; with
    // 512-frame blocks, the second block sees 512. The input pointers lose their const only to fit
    // render's signature.
    ProcessBlock process = [&](const float* const* inputs, float* const* outputs, int, int frames, std::string&) {
        plugin.transport->position = position;
        plugin.render(const_cast<float* const*>(inputs), outputs, frames);
        position += frames;
        return true;
    };
    RenderTotals totals;
    if (!renderToFile(in, args[2], s.settings(latency), process, totals))
        return exitFailed;
    printRenderSummary(what, totals, in, s.callFrames(), nullptr, latency, s.raw, outType, args[2]);
    return exitOk;
}

// A file name from a preset name: letters, digits, space, '-' and '_' kept, anything else '_'.
std::string safeFileName(const std::string& name)
{
    std::string s;
    for (char c : name)
        s += (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') ? c : '_';
    // A name made only of discarded characters would still give underscores; only an empty name
    // becomes "preset".
    return s.empty() ? "preset" : s;
}

// A path from the command line's UTF-8 and back (a narrow path would be taken in the ANSI code page
// on Windows).
#if defined(_WIN32)
std::filesystem::path pathOf(const std::string& text) { return win32::widened(text); }
std::string textOf(const std::filesystem::path& path) { return win32::narrowed(path.wstring()); }
#else
std::filesystem::path pathOf(const std::string& text) { return text; }
std::string textOf(const std::filesystem::path& path) { return path.string(); }
#endif

// This command runs without a started session, reading presets straight from the library.
int presets(Library& library, const std::string& libraryPath, const std::string& folder)
{
    const std::vector<PresetFile> files = enumeratePresets(library);
    std::error_code ec;
    std::filesystem::create_directories(pathOf(folder), ec);
    if (ec)
    {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), ec.message().c_str());
        return exitFailed;
    }
    std::vector<std::string> paths;
    FileList named{{libraryPath, "the plug-in", NamedFile::plugin}};
    for (size_t i = 0; i < files.size(); ++i)
    {
        char prefix[32];
        // The two-digit index prefix keeps files distinct and in order even when two presets share
        // a name, for example "00 Warm.tfx" and "01 Warm.tfx".
        std::snprintf(prefix, sizeof prefix, "%02zu ", i);
        paths.push_back(textOf(pathOf(folder) / pathOf(prefix + safeFileName(files[i].name) + ".tfx")));
        named.push_back({paths.back(), "the preset file", NamedFile::output});
    }
    // Outputs that name the plug-in or one another are refused before anything is opened.
    refuseSameFiles(named);
    // Every file is written and flushed; then all replace what was there, or none does.
    std::vector<std::unique_ptr<SafeFile>> outputs;
    std::string error;
    for (size_t i = 0; i < files.size(); ++i)
    {
        outputs.push_back(std::make_unique<SafeFile>());
        // Any failure in opening, writing or flushing discards every output opened so far,
        // including those already written.
        if (!outputs.back()->open(paths[i], error) ||
            !outputs.back()->write(files[i].bytes.data(), files[i].bytes.size(), error) || !outputs.back()->flush(error))
        {
            error += "; no preset file written";
            for (const auto& output : outputs)
                output->discard(error);
            std::fprintf(stderr, "%s\n", error.c_str());
            return exitFailed;
        }
    }
    std::vector<SafeFile*> all;
    for (const auto& output : outputs)
        all.push_back(output.get());
    // Nothing replaces an existing preset file until every output has been written and flushed.
    if (!SafeFile::commitAll(all, error))
    {
        std::fprintf(stderr, "%s; no preset file written\n", error.c_str());
        return exitFailed;
    }
    for (size_t i = 0; i < files.size(); ++i)
        std::printf("%s (%zu bytes)\n", paths[i].c_str(), files[i].bytes.size());
    return exitOk;
}

// Loads the library at `path` and runs `body` on its session; unless `started` is false, the session
// is started first and shut down after, failing when the plug-in still holds host objects or has
// objects alive.
int inSession(const std::string& path, bool started, const std::function<int(Session&)>& body)
{
    Session session(path);
    if (!session.library.ok())
    {
        std::fprintf(stderr, "%s\n", session.library.error.c_str());
        return exitFailed;
    }
    if (!started)
        return body(session);
    if (!session.start())
    {
        std::fprintf(stderr, "%s\n", session.error.c_str());
        return exitFailed;
    }
    const int status = body(session);
    session.shutdown();
    const std::vector<std::string> held = session.heldReferences();
    for (const std::string& h : held)
        std::fprintf(stderr, "the plug-in still holds a reference to the host's %s\n", h.c_str());
    const int32_t live = session.library.canUnloadNow();
    if (live != 0)
        std::fprintf(stderr, "ACFCanUnloadNow answers %d: plug-in objects are still alive\n", live);
    // The body's own failure status comes first; otherwise held references or live plug-in objects
    // turn success into failure.
    return status != exitOk ? status : (held.empty() && live == 0 ? exitOk : exitFailed);
}

int run(int argc, char** argv)
{
    Settings s;
    const Command infoCommand{"info", 1, "info <bundle>", {}, {}, {}, {},
                              [](const std::vector<std::string>& args) { return inSession(args[0], true, info); }};
    // "describe" is the old name of info, still taken.
    Command describeCommand = infoCommand;
    describeCommand.name = "describe";
    describeCommand.usage = "describe <bundle>";
    const CommandTable table{
        "aaxhost",
        helpText(),
        {
            infoCommand,
            describeCommand,
            {"render", 3, "render <bundle> <input> <output> [options]", [&] { return renderOptions(s); },
             [&] {
                 if (!s.chunk.empty() && !s.preset.empty())
                     throw UsageError("--state and --preset each set every parameter; give one of them (--param "
                                      "values apply after either)");
             },
             [&](const std::vector<std::string>& args) {
                 FileList files{{bundleBinaryPath(args[0]), "the plug-in", NamedFile::plugin},
                                {args[1], "the input", NamedFile::input},
                                {args[2], "the output", NamedFile::output}};
                 if (!s.chunk.empty())
                     files.push_back({s.chunk, "--state", NamedFile::input});
                 return files;
             },
             [&](const std::vector<std::string>& args) { checkRenderTypes(args[1], args[2], s); },
             [&](const std::vector<std::string>& args) {
                 return inSession(args[0], true, [&](Session& session) { return renderCommand(session, args, s); });
             }},
            {"presets", 2, "presets <bundle> <folder>", {}, {}, {}, {},
             [](const std::vector<std::string>& args) {
                 // Passes false: writing presets needs only the loaded library, not a started
                 // session.
                 return inSession(args[0], false, [&](Session& session) {
                     return presets(session.library, bundleBinaryPath(args[0]), args[1]);
                 });
             }},
        }};
    return runCommand(table, argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    // toolMain is given the tool's name, the arguments and run.
    return toolMain("aaxhost", argc, argv, run);
}
