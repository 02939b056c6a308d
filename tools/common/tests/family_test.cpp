// The project's host tools as one family, each run as its own process the way a user's shell runs it:
// the same mistakes get the same exit status and the same words from every tool, no file that was
// there changes on a failure (nor when an output names an input, or when the tool is stopped by a
// signal), presets and parameters go by name in any case, inputs may be named pipes, and the files
// they write are whole, in place of links' targets, and within the name limit.
//
// Each tool this build makes takes part: vst3host, vst2host and aaxhost (64-bit builds) natively and
// under wine64; auhost in the builds against the macOS stand-in frameworks.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sndfile.h>
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "familytools.h"
#include "flacframes.h"
#include "hosttool.h"
#include "runtool.h"

namespace fs = std::filesystem;
using toolrun::Outcome;
using toolrun::slurp;
using toolrun::listing;
using toolrun::spit;
using toolrun::writeRaw;
using namespace toolfamily;

namespace {

std::vector<float> bursts(size_t frames, int channels) { return toolrun::bursts(frames, channels, 2024); }

class ToolFamily : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::current_path() / "tool_family_scratch" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir / "folder.f32");
        writeRaw(dir / "in.f32", bursts(20000, 2));
        writeRaw(dir / "mono.f32", bursts(8000, 1));
        spit(dir / "out.f32", "an earlier render that must survive");
        spit(dir / "keep.state", "an earlier state that must survive");
        spit(dir / "text.state", "gain=0.5\nmix=1\n");
        fs::create_directories(dir / "folder");
#if !defined(_WIN32)
        fs::create_symlink("in.f32", dir / "link-to-in.f32");
        writeWav(dir / "4mhz.wav", bursts(100, 2), 4e6);
        writeWav(dir / "short.wav", bursts(100, 2), 44100.0);
#endif
        if (tools().empty())
            GTEST_SKIP() << "this build makes none of the host tools";
    }

    // {p} the tool's plug-in, {d} the scratch folder, {tool} the tool's name.
    std::string expand(const Tool& tool, std::string a) const
    {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{p}", tool.plugin},
                                         {"{d}", dir.string()}, {"{tool}", tool.name}})
            for (size_t p; (p = a.find(key)) != std::string::npos;)
                a.replace(p, key.size(), value);
        return a;
    }
    std::vector<std::string> expand(const Tool& tool, std::vector<std::string> args) const
    {
        for (std::string& a : args)
            a = expand(tool, a);
        return args;
    }

    // Every tool run here stops itself (SIGALRM) if it hangs, so a hang fails the test.
    static constexpr unsigned timeLimit = 120;

    Outcome run(const Tool& tool, const std::vector<std::string>& args) const
    {
        return toolrun::runTool(tool.program, expand(tool, args), dir, -1, timeLimit);
    }

#if !defined(_WIN32)
    static void writeWav(const fs::path& path, const std::vector<float>& frames, double rate)
    {
        hosttool::AudioWriter w;
        std::string error;
        ASSERT_TRUE(w.open(path.string(), 2, rate, error)) << error;
        ASSERT_TRUE(w.write(frames.data(), int64_t(frames.size() / 2), error) && w.commit(error)) << error;
    }
#endif

    fs::path dir;
};

struct BadInput
{
    const char* what;
    unsigned tools;
    std::vector<std::string> args;
    int status;
    std::string message; // part of stderr, which is one line; expanded as the arguments are
};

#if defined(_WIN32)
constexpr unsigned withoutEditor = aax; // the Windows builds of vst3host and vst2host open one
#else
constexpr unsigned withoutEditor = everyTool;
#endif

TEST_F(ToolFamily, BadInputsGetOneStatusAndOneLineFromEveryToolAndChangeNothing)
{
    const std::string in = "{d}/in.f32", out = "{d}/out.f32";
    const std::vector<BadInput> cases = {
        // The command line: status 2, before anything is loaded or read.
        {"unknown preset", everyTool, {"render", "{p}", in, out, "--preset", "Nope"}, 2,
         "--preset: no preset \"Nope\"; the presets are 0 \"Default\", 1 \"More Dynamics\""},
        {"preset number past the last", everyTool, {"render", "{p}", in, out, "--preset", "99999999999"}, 2,
         "no preset \"99999999999\""},
        {"unknown parameter name", everyTool, {"render", "{p}", in, out, "--param", "Loudness=0.5"}, 2,
         "--param: no parameter \"Loudness\"; the parameters are"},
        {"unknown parameter number", everyTool, {"render", "{p}", in, out, "--param", "57=0.5"}, 2,
         "no parameter \"57\""},
        {"parameter without a name", everyTool, {"render", "{p}", in, out, "--param", "=0.5"}, 2,
         "\"=0.5\" is not NAME=VALUE or ID=VALUE"},
        {"parameter without a value", everyTool, {"render", "{p}", in, out, "--param", "Output"}, 2,
         "is not NAME=VALUE"},
        {"value out of range", everyTool, {"render", "{p}", in, out, "--param", "output=2"}, 2, "from 0 to 1"},
        {"decimal comma", everyTool, {"render", "{p}", in, out, "--param", "Output=0,5"}, 2,
         "point as the decimal mark"},
        {"unknown output type", everyTool, {"render", "{p}", in, "{d}/out.mp3"}, 2, "unknown audio file type \".mp3\""},
        {"unknown output type of a plug-in that is not there", everyTool,
         {"render", "{d}/none.plugin", in, "{d}/out.mp3"}, 2, "\".mp3\""},
        {"unknown input type", everyTool, {"render", "{p}", "{d}/keep.state", out}, 2,
         "{d}/keep.state: unknown audio file type \".state\""},
        {"an empty input name", everyTool, {"render", "{p}", "", out}, 2, "the input: the name given is empty"},
        {"an empty output name", everyTool, {"render", "{p}", in, ""}, 2, "the output: the name given is empty"},
        {"state and preset together", vst3 | aax,
         {"render", "{p}", in, out, "--state", "{d}/keep.state", "--preset", "1"}, 2, "give one of them"},
        // Mistakes in the words typed point at the tool's help.
        {"unknown option", everyTool, {"render", "{p}", in, out, "--program-change"}, 2,
         "unknown option --program-change (run {tool} help)"},
        {"unknown command", everyTool, {"play", "{p}"}, 2, "unknown command \"play\" (run {tool} help)"},
        {"missing output", everyTool, {"render", "{p}", in}, 2, "> [options] (run {tool} help)"},
        {"editor in a build without a window", withoutEditor, {"edit", "{p}"}, 2,
         "edit: this build opens no editor window (the Windows builds of vst3host and vst2host do)"},
        {"rate below the range", everyTool, {"render", "{p}", in, out, "--rate", "999"}, 2,
         "--rate: \"999\" is not a whole number from 1000 to 1000000"},
        {"rate that is not a whole number", everyTool, {"render", "{p}", in, out, "--rate", "44100.5"}, 2,
         "--rate: \"44100.5\" is not a whole number from 1000 to 1000000"},
        {"bypass set twice", aax, {"render", "{p}", in, out, "--bypass", "--param", " master bypass = 0"}, 2,
         "--bypass and --param MasterBypassID both set the master bypass; give one of them"},
        // An output that is an input or another output, however spelled: status 2, nothing read or
        // written.
        {"output names the input", everyTool, {"render", "{p}", in, in}, 2,
         "the output {d}/in.f32 is the same file as the input {d}/in.f32; nothing was read or written"},
        {"output names the input through another folder", everyTool,
         {"render", "{p}", in, "{d}/folder/../in.f32"}, 2, "is the same file as the input {d}/in.f32"},
        {"state written over the input", vst3, {"render", "{p}", in, out, "--save-state", "{d}/./in.f32"}, 2,
         "--save-state {d}/./in.f32 is the same file as the input {d}/in.f32"},
        {"state written over the output", vst3, {"render", "{p}", in, out, "--save-state", out}, 2,
         "--save-state {d}/out.f32 is the same file as the output {d}/out.f32"},
        {"two new outputs of one name", vst3,
         {"render", "{p}", in, "{d}/new.f32", "--save-state", "{d}/folder/../new.f32"}, 2,
         "--save-state {d}/folder/../new.f32 is the same file as the output {d}/new.f32"},
        {"output over the state read", vst3 | aax, {"render", "{p}", in, out, "--state", out}, 2,
         "the output {d}/out.f32 is the same file as --state {d}/out.f32"},
        {"state written over the plug-in", vst3, {"save-state", "{d}/keep.state", "{d}/keep.state"}, 2,
         "the state file {d}/keep.state is the same file as the plug-in {d}/keep.state"},
#if !defined(_WIN32)
        {"output names the input through a link", everyTool, {"render", "{p}", in, "{d}/link-to-in.f32"}, 2,
         "the output {d}/link-to-in.f32 is the same file as the input {d}/in.f32"},
#endif
        // Failures while working: status 1, nothing replaced.
        {"missing input", everyTool, {"render", "{p}", "{d}/none.f32", out}, 1, "cannot read"},
        {"output in a missing folder", everyTool, {"render", "{p}", in, "{d}/none/out.f32"}, 1, "does not exist"},
        // A folder is one whatever its name, as input or output.
        {"output is a folder", everyTool, {"render", "{p}", in, "{d}/folder.f32"}, 1,
         "cannot write {d}/folder.f32: it is a folder"},
        {"output is a folder without a type", everyTool, {"render", "{p}", in, "{d}/folder"}, 1,
         "cannot write {d}/folder: it is a folder"},
        {"input is a folder", everyTool, {"render", "{p}", "{d}/folder.f32", out}, 1,
         "cannot read {d}/folder.f32: it is a folder"},
        {"input is a folder without a type", everyTool, {"render", "{p}", "{d}/folder", out}, 1,
         "cannot read {d}/folder: it is a folder"},
        {"state is a folder", vst3 | aax, {"render", "{p}", in, out, "--state", "{d}/folder"}, 1,
         "cannot read {d}/folder: it is a folder"},
#if defined(_WIN32)
        {"a library that is not one", everyTool, {"info", in}, 1, "cannot load {d}/in.f32: "},
#endif
        {"state output in a missing folder", vst3, {"render", "{p}", in, out, "--save-state", "{d}/none/x.state"}, 1,
         "does not exist"},
        {"state output is a folder", vst3, {"render", "{p}", in, out, "--save-state", "{d}/folder.f32"}, 1,
         "it is a folder"},
#if !defined(_WIN32)
        {"state output on a full device", vst3, {"render", "{p}", in, out, "--save-state", "/dev/full"}, 1,
         "No space left on device; {d}/out.f32 not written either"},
        {"a library that is not one", everyTool, {"info", in}, 1, "cannot load {d}/in.f32: invalid ELF header"},
        {"input at a rate past the range", everyTool, {"render", "{p}", "{d}/4mhz.wav", out}, 1,
         "{d}/4mhz.wav is at 4000000 Hz; the tools render from 1000 to 1000000 Hz"},
        // The layout of a raw input, given for a file that has a header.
        {"a rate given for a WAV input", everyTool, {"render", "{p}", "{d}/4mhz.wav", out, "--rate", "48000"}, 2,
         "--rate is for raw inputs (.f32, .raw); {d}/4mhz.wav gives its own"},
        {"channels given to compare WAV files", vst2, {"compare", "{d}/4mhz.wav", "{d}/short.wav", "--channels", "1"},
         2, "--channels is for raw inputs (.f32, .raw); {d}/4mhz.wav gives its own"},
#endif
        {"text file as a state", vst3, {"load-state", "{p}", "{d}/text.state"}, 1,
         "the plug-in refused the state in {d}/text.state: it is not a state file of this plug-in"},
        {"text file as a state", aax, {"render", "{p}", in, out, "--state", "{d}/text.state"}, 1,
         "the plug-in refused the state in {d}/text.state: it is not a state file of this plug-in"},
        {"compare with a missing file", vst2, {"compare", "{d}/none.f32", in}, 2, "cannot read"},
        {"compare with an unknown type", vst2, {"compare", in, "{d}/keep.state"}, 2, "unknown audio file type"},
    };
    const std::vector<std::string> before = listing(dir);
    const std::string outBefore = slurp(dir / "out.f32"), stateBefore = slurp(dir / "keep.state");
    for (const Tool& tool : tools())
        for (const BadInput& c : cases)
        {
            if ((c.tools & tool.bit) == 0)
                continue;
            SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
            const Outcome o = run(tool, c.args);
            EXPECT_EQ(o.status, c.status) << o.err;
            EXPECT_TRUE(has(o.err, expand(tool, c.message))) << o.err;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one line: " << o.err;
            EXPECT_FALSE(has(o.err, "1 channels")) << o.err;
            EXPECT_EQ(slurp(dir / "out.f32"), outBefore);
            EXPECT_EQ(slurp(dir / "keep.state"), stateBefore);
            EXPECT_EQ(listing(dir), before);
        }
}

TEST_F(ToolFamily, PresetsAndParametersGoByNameInAnyCaseAndRenderAlike)
{
    // The same settings through every format render the same samples.
    std::string reference;
    for (const Tool& tool : tools())
    {
        SCOPED_TRACE(tool.name);
        const std::string name = std::string(tool.name) + ".f32";
        // Spaces at either end of a name or a value do not count.
        Outcome o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/" + name, "--preset", " more DYNAMICS ", "--param",
                               "output = 0.4", "--param", "DRY MIX=0.25", "--param", "17=0.9"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.out, "preset \"More Dynamics\": 20000 frames, 2 channels at 44100 Hz")) << o.out;
        const std::string rendered = slurp(dir / name);
        EXPECT_EQ(rendered.size(), 20000u * 8u);
        if (reference.empty())
            reference = rendered;
        EXPECT_TRUE(rendered == reference) << "differs from " << tools().front().name << "'s render";
        // By index, and a mono file, which is one channel.
        o = run(tool, {"render", "{p}", "{d}/mono.f32", "{d}/mono-out.f32", "--channels", "1", "--preset", "3"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.out, "preset \"DRUMS Acoustic Gate\": 8000 frames, 1 channel at")) << o.out;
    }
}

TEST_F(ToolFamily, ListingsAndHelpSpeakWithOneVoiceAndShowNoNegativeZero)
{
    for (const Tool& tool : tools())
    {
        SCOPED_TRACE(tool.name);
        const Outcome listed = run(tool, {"info", "{p}"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        for (const char* part : {"Output", "Dry Mix", "More Dynamics", "DRUMS Acoustic Gate"})
            EXPECT_TRUE(has(listed.out, part)) << part << "\n" << listed.out;
        EXPECT_FALSE(has(listed.out, "-0.0")) << listed.out;
        const Outcome help = run(tool, {"help"});
        EXPECT_EQ(help.status, 0);
        for (const char* part : {"--preset NAME", "NAME|", "without regard to case", ".f32",
                                 "--block N               frames per call into the plug-in (default 512)"})
            EXPECT_TRUE(has(help.out, part)) << part << "\n" << help.out;
        // One name for the thing loaded, and a state only where there is an option for it.
        EXPECT_FALSE(has(help.out, "effect")) << help.out;
        EXPECT_FALSE(has(help.out, " unit")) << help.out;
        EXPECT_EQ(has(help.out, "or state"), has(help.out, "--state")) << help.out;
        // A command's own help.
        const Outcome renderHelp = run(tool, {"render", "--help"});
        EXPECT_EQ(renderHelp.status, 0) << renderHelp.err;
        EXPECT_TRUE(has(renderHelp.out, expand(tool, "usage: {tool} render <"))) << renderHelp.out;
        EXPECT_TRUE(has(renderHelp.out, "--param NAME|ID=VALUE")) << renderHelp.out;
        EXPECT_EQ(renderHelp.err, "");
#if defined(_WIN32)
        // The screenshot's value is named as what it is.
        if (tool.bit == vst3)
        {
            const Outcome editHelp = run(tool, {"edit", "--help"});
            EXPECT_TRUE(has(editHelp.out, "--screenshot FILE.png")) << editHelp.out;
        }
        // This build writes raw files only, and its help says so without naming other types.
        EXPECT_FALSE(has(help.out, ".wav")) << help.out;
        EXPECT_FALSE(has(help.out, ".flac")) << help.out;
#else
        EXPECT_FALSE(has(help.out, " edit ")) << "no editor window here:\n" << help.out;
#endif
    }
#if defined(VST3HOST_TOOL)
    // Output and Dry Mix at their middle: values just below zero show as zero.
    const Tool v3 = toolOf(vst3);
    Outcome o = run(v3, {"save-state", "{p}", "{d}/middle.state", "--param", "Output=0.5", "--param", "dry mix=0.5",
                         "--param", "Gain=0.5"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = run(v3, {"load-state", "{p}", "{d}/middle.state"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(has(o.out, "-0.0")) << o.out;
#endif
#if defined(AAXHOST_TOOL)
    // Its listing's old name still works.
    const Outcome d = run(toolOf(aax), {"describe", "{p}"});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_TRUE(has(d.out, "MasterBypassID  Master Bypass")) << d.out;
    EXPECT_TRUE(has(d.out, "16              Output")) << d.out;
#endif
}

#if defined(AAXHOST_TOOL)
TEST_F(ToolFamily, AaxhostReadsThePresetFilesItWrites)
{
    const Tool tool = toolOf(aax);
    Outcome o = run(tool, {"presets", "{p}", "{d}/presets"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/from-file.f32", "--state", "{d}/presets/01 More Dynamics.tfx"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/from-preset.f32", "--preset", "more dynamics"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The old spelling of --state still works, for a bare chunk as for a preset file.
    o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/default.f32", "--chunk", "{d}/presets/00 Default.tfx"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(slurp(dir / "from-file.f32"), slurp(dir / "from-preset.f32"));
    EXPECT_NE(slurp(dir / "from-file.f32"), slurp(dir / "default.f32"));

    // One file that cannot be written: none is.
    fs::create_directories(dir / "blocked" / "03 DRUMS Acoustic Gate.tfx");
    o = run(tool, {"presets", "{p}", "{d}/blocked"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.err, "it is a folder; no preset file written")) << o.err;
    EXPECT_EQ(listing(dir / "blocked"), std::vector<std::string>{"03 DRUMS Acoustic Gate.tfx"});
}
#endif

#if defined(VST2HOST_TOOL)
TEST_F(ToolFamily, Vst2hostCompareAnswersSameDifferentOrUnreadable)
{
    const Tool tool = toolOf(vst2);
    std::vector<float> a = bursts(1000, 2), b = a;
    writeRaw(dir / "a.f32", a);
    writeRaw(dir / "same.f32", a);
    b[777] = -b[777];
    writeRaw(dir / "other.f32", b);
    writeRaw(dir / "long.f32", bursts(1500, 2));
    Outcome o = run(tool, {"compare", "{d}/a.f32", "{d}/same.f32"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    o = run(tool, {"compare", "{d}/a.f32", "{d}/other.f32"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(has(o.out, "differs first at frame 388")) << o.out;
    o = run(tool, {"compare", "{d}/long.f32", "{d}/a.f32"});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(has(o.out, "different lengths: 1500 frames against 1000")) << o.out;
    // The old spelling of --preset.
    o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/program.f32", "--program", "less dynamics"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(has(o.out, "preset \"Less Dynamics\"")) << o.out;
}
#endif

TEST_F(ToolFamily, NamesUpToTheLimitAreWritten)
{
    for (const Tool& tool : tools())
        for (size_t length : {249, 255})
        {
            SCOPED_TRACE(std::string(tool.name) + " " + std::to_string(length));
            const std::string name = std::string(length - 4, 'n') + ".f32";
            const Outcome o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/" + name});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(fs::file_size(dir / name), 20000u * 8u);
            fs::remove(dir / name);
        }
    const std::vector<std::string> before = listing(dir);
    const Outcome o = run(tools().front(), {"render", "{p}", "{d}/in.f32", "{d}/" + std::string(252, 'n') + ".f32"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.err, "File name too long")) << o.err;
    EXPECT_EQ(listing(dir), before);
}

#if !defined(_WIN32)
TEST_F(ToolFamily, ALinkIsWrittenThroughAReadOnlyFileReplacedAndAShortWavReported)
{
    fs::create_directories(dir / "real");
    // A float WAV whose header declares 4410 frames of which 119 are there.
    {
        hosttool::AudioWriter w;
        std::string error;
        ASSERT_TRUE(w.open((dir / "whole.wav").string(), 2, 44100.0, error)) << error;
        const std::vector<float> frames = bursts(4410, 2);
        ASSERT_TRUE(w.write(frames.data(), 4410, error) && w.commit(error)) << error;
        const std::string bytes = slurp(dir / "whole.wav");
        spit(dir / "short.wav", bytes.substr(0, bytes.size() - (4410 - 119) * 8));
    }
    for (const Tool& tool : tools())
    {
        SCOPED_TRACE(tool.name);
        spit(dir / "real" / "target.f32", "stale");
        fs::remove(dir / "link.f32");
        fs::create_symlink("real/target.f32", dir / "link.f32");
        Outcome o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/link.f32"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(fs::is_symlink(dir / "link.f32"));
        EXPECT_EQ(fs::file_size(dir / "real" / "target.f32"), 20000u * 8u);
        EXPECT_EQ(listing(dir / "real"), std::vector<std::string>{"target.f32"});

        // A read-only file is replaced all the same, by a file as read-only.
        const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        fs::remove(dir / "read-only.f32");
        spit(dir / "read-only.f32", "stale");
        fs::permissions(dir / "read-only.f32", readOnly);
        o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/read-only.f32"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(fs::file_size(dir / "read-only.f32"), 20000u * 8u);
        EXPECT_EQ(fs::status(dir / "read-only.f32").permissions(), readOnly);

        o = run(tool, {"render", "{p}", "{d}/short.wav", "{d}/short-out.wav"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.err, "short.wav is shorter than its header says: 4410 frames declared, 119 present")) << o.err;
        EXPECT_TRUE(has(o.out, "119 frames")) << o.out;
    }
}

TEST_F(ToolFamily, ARenderOfNoFramesWritesAFileOfNoFramesTheToolsReadBack)
{
    writeWav(dir / "zero.wav", {}, 44100.0);
    for (const Tool& tool : tools())
        for (const char* type : {".flac", ".wav", ".aif"})
        {
            SCOPED_TRACE(std::string(tool.name) + " " + type);
            const std::string name = std::string("{d}/z") + type;
            spit(expand(tool, name), "an earlier render");
            Outcome o = run(tool, {"render", "{p}", "{d}/zero.wav", name});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_TRUE(has(o.out, expand(tool, "wrote " + name))) << o.out;
            o = run(tool, {"render", "{p}", name, "{d}/new.f32"});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_TRUE(has(o.out, ": 0 frames, 2 channels at 44100 Hz")) << o.out << o.err;
            EXPECT_FALSE(has(o.err, "header")) << o.err;
        }
}
#endif

TEST_F(ToolFamily, SamplesThatAreNotNumbersAreCountedInWords)
{
    std::vector<float> frames = bursts(2000, 2);
    frames[100] = std::numeric_limits<float>::quiet_NaN();
    frames[2001] = std::numeric_limits<float>::infinity();
    writeRaw(dir / "odd.f32", frames);
    for (const Tool& tool : tools())
    {
        SCOPED_TRACE(tool.name);
        const Outcome o = run(tool, {"render", "{p}", "{d}/odd.f32", "{d}/odd-out.f32"});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.out, "  input  peak")) << o.out;
        EXPECT_TRUE(has(o.out, "; 2 samples are not finite numbers (NaN or infinity) and are left out")) << o.out;
        for (const char* figure : {"nan", "inf "})
            EXPECT_FALSE(has(o.out, figure)) << o.out;
    }
}

#if !defined(_WIN32)
// Writes `bytes` into the named pipe at `path` once a reader has opened it, from a thread of its own;
// gives up after a while if none does, so that a test fails rather than hangs.
class PipeWriter
{
public:
    PipeWriter(const fs::path& path, std::string bytes, std::function<void()> beforeClosing = {})
    {
        ::mkfifo(path.c_str(), 0644);
        _thread = std::thread([path, bytes = std::move(bytes), beforeClosing = std::move(beforeClosing)] {
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 60000; ++tries)
                if ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (fd < 0)
                return;
            ::fcntl(fd, F_SETFL, 0);
            for (size_t done = 0; done < bytes.size();)
            {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            if (beforeClosing)
                beforeClosing();
            ::close(fd);
        });
    }
    ~PipeWriter() { _thread.join(); }

private:
    std::thread _thread;
};

TEST_F(ToolFamily, ANamedPipeIsReadWholeAndOnce)
{
    ::signal(SIGPIPE, SIG_IGN); // a reader that stops early must not end the test
    for (size_t frames : {1000, 20000})
    {
        writeWav(dir / "whole.wav", bursts(frames, 2), 44100.0);
        writeRaw(dir / "whole.f32", bursts(frames, 2));
        const std::string framesText = std::to_string(frames) + " frames, 2 channels";
        for (const Tool& tool : tools())
            for (const char* type : {".wav", ".f32"})
            {
                SCOPED_TRACE(std::string(tool.name) + " " + type + " " + std::to_string(frames));
                const fs::path pipe = dir / (std::string("pipe") + type);
                fs::remove(pipe);
                {
                    PipeWriter writer(pipe, slurp(dir / (std::string("whole") + type)));
                    const Outcome o = run(tool, {"render", "{p}", pipe.string(), "{d}/from-pipe.f32", "--raw"});
                    ASSERT_EQ(o.status, 0) << o.err;
                    EXPECT_TRUE(has(o.out, framesText)) << o.out;
                }
                EXPECT_EQ(fs::file_size(dir / "from-pipe.f32"), frames * 8);
            }
#if defined(VST2HOST_TOOL)
        fs::remove(dir / "pipe.wav");
        PipeWriter writer(dir / "pipe.wav", slurp(dir / "whole.wav"));
        const Outcome o = run(toolOf(vst2), {"compare", "{d}/pipe.wav", "{d}/whole.wav"});
        EXPECT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_TRUE(has(o.out, "same bits, 2 channels of " + std::to_string(frames) + " frames")) << o.out;
#endif
    }
}

TEST_F(ToolFamily, AStoppingSignalLeavesNoTemporaryFileAndTheOldOutput)
{
    // The input comes through a pipe that stays open: the render waits for more with its temporary
    // output made, and the signal comes then.
    const std::string start = slurp(dir / "in.f32").substr(0, 4096 * 8);
    fs::remove(dir / "slow.f32");
    ::mkfifo((dir / "slow.f32").c_str(), 0644);
    const std::vector<std::string> before = listing(dir);
    const std::string outBefore = slurp(dir / "out.f32");
    const struct
    {
        int signal;
        int status;
    } signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}, {SIGUSR1, 138}, {SIGALRM, 142}};
    for (const Tool& tool : tools())
        for (const auto& s : signals)
        {
            SCOPED_TRACE(std::string(tool.name) + " signal " + std::to_string(s.signal));
            const toolrun::Started started =
                toolrun::startTool(tool.program, expand(tool, {"render", "{p}", "{d}/slow.f32", "{d}/out.f32"}), dir,
                                   -1, timeLimit);
            bool sent = false;
            {
                PipeWriter writer(dir / "slow.f32", start, [&] {
                    for (int waited = 0; waited < 60000 && !sent; ++waited)
                    {
                        for (const std::string& name : listing(dir))
                            if (name.rfind(".out.f32.", 0) == 0)
                                sent = ::kill(started.pid, s.signal) == 0;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
            }
            const Outcome o = toolrun::finishTool(started);
            EXPECT_TRUE(sent);
            EXPECT_EQ(o.status, s.status) << o.err;
            EXPECT_EQ(listing(dir), before);
            EXPECT_EQ(slurp(dir / "out.f32"), outBefore);
        }
}

// An output's folder that changes while the tool writes into it, and outputs that belong to another
// user in a sticky folder: the tool fails plainly (or writes where the path leads now) and leaves no
// file of its own behind; what it truly cannot remove, its message names.
TEST_F(ToolFamily, AFolderChangedDuringTheRenderOrAnotherUsersFileLeavesNothingOfTheToolBehind)
{
    // Users of the tests' own: the tool runs as `user` in some cases, and `other` owns a file.
    constexpr int user = 65534, other = 65533;
    const bool asRoot = ::geteuid() == 0;
    const std::string outBytes = "an earlier render in the folder";
    struct Case
    {
        const char* what;
        unsigned tools;
        std::vector<std::string> args;
        bool otherUser;           // needs root: the tool runs as `user`
        std::function<void()> during; // once the temporary file is in {d}/sub
        int status;
        std::string err;          // part of stderr, which is one line
        std::function<void()> check;
        // {d}/sub is of mode 555 from the start, and the tool runs as `user` when the test runs as
        // root (whom no mode stops), as itself otherwise.
        bool unwritable = false;
    };
    auto folderHolds = [](const fs::path& folder, const std::vector<std::string>& names) {
        EXPECT_EQ(listing(folder), names) << folder;
    };
    // The other user's file in the sticky folder.
    std::string theirs;
    fs::create_symlink("/dev/null", dir / "null.f32");
    // A folder on another file system than the scratch folder's, which no rename reaches.
    const fs::path away = fs::path("/dev/shm") / ("tool-family-" + std::to_string(::getpid()));
    struct stat here{}, there{};
    const bool awayElsewhere =
        ::stat("/dev/shm", &there) == 0 && ::stat(dir.c_str(), &here) == 0 && here.st_dev != there.st_dev;
    const std::vector<Case> cases = {
        {"the output's folder moved", everyTool, {"render", "{p}", "{d}/p.f32", "{d}/sub/out.f32"}, false,
         [&] { fs::rename(dir / "sub", dir / "moved"); }, 1,
         "cannot replace {d}/sub/out.f32: No such file or directory",
         [&] {
             folderHolds(dir / "moved", {"out.f32"});
             EXPECT_EQ(slurp(dir / "moved/out.f32"), outBytes);
         }},
        {"the output's folder re-pointed", everyTool, {"render", "{p}", "{d}/p.f32", "{d}/link/out.f32"}, false,
         [&] {
             fs::remove(dir / "link");
             fs::create_directory_symlink("elsewhere", dir / "link");
         },
         0, "",
         [&] {
             folderHolds(dir / "sub", {"out.f32"});
             EXPECT_EQ(slurp(dir / "sub/out.f32"), outBytes);
             EXPECT_EQ(slurp(dir / "elsewhere/out.f32").size(), 20000u * 8);
         }},
        {"the output's folder re-pointed to another file system", everyTool,
         {"render", "{p}", "{d}/p.f32", "{d}/link/out.f32"}, false,
         [&] {
             fs::remove(dir / "link");
             fs::create_directory_symlink(away, dir / "link");
         },
         0, "",
         [&] {
             folderHolds(dir / "sub", {"out.f32"});
             EXPECT_EQ(slurp(dir / "sub/out.f32"), outBytes);
             folderHolds(away, {"out.f32"});
             EXPECT_EQ(slurp(away / "out.f32").size(), 20000u * 8);
         }},
        {"the outputs' folder re-pointed to another file system", vst3,
         {"render", "{p}", "{d}/p.f32", "{d}/link/out.f32", "--save-state", "{d}/link/s.state"}, false,
         [&] {
             fs::remove(dir / "link");
             fs::create_directory_symlink(away, dir / "link");
             toolrun::spit(away / "out.f32", "an earlier render on the other file system");
         },
         0, "",
         [&] {
             folderHolds(dir / "sub", {"out.f32"});
             folderHolds(away, {"out.f32", "s.state"});
             EXPECT_EQ(slurp(away / "out.f32").size(), 20000u * 8);
         }},
        {"the output's folder turned unwritable", everyTool, {"render", "{p}", "{d}/p.f32", "{d}/sub/out.f32"}, true,
         [&] { fs::permissions(dir / "sub", fs::perms(0555)); }, 1,
         "cannot replace {d}/sub/out.f32: Permission denied; the temporary file {d}/sub/.out.f32.",
         [&] {
             const std::vector<std::string> names = listing(dir / "sub");
             ASSERT_EQ(names.size(), 2u);
             EXPECT_EQ(names[1], "out.f32");
             EXPECT_EQ(slurp(dir / "sub/out.f32"), outBytes);
         }},
        // A folder where no file can be made from the start: only that is said, as no temporary file
        // was made.
        {"a folder where no file can be made", everyTool, {"render", "{p}", "{d}/in.f32", "{d}/sub/out.f32"}, false, {},
         1, "cannot write {d}/sub/out.f32: cannot create a file in {d}/sub: Permission denied\n",
         [&] { folderHolds(dir / "sub", {"out.f32"}); }, true},
        {"a folder where no file can be made, for the state", vst3,
         {"render", "{p}", "{d}/in.f32", "{d}/null.f32", "--save-state", "{d}/sub/s.state"}, false, {}, 1,
         "cannot write {d}/sub/s.state: cannot create a file in {d}/sub: Permission denied\n",
         [&] { folderHolds(dir / "sub", {"out.f32"}); }, true},
        {"a folder where no preset file can be made", aax, {"presets", "{p}", "{d}/sub"}, false, {}, 1,
         ": cannot create a file in {d}/sub: Permission denied; no preset file written\n",
         [&] { folderHolds(dir / "sub", {"out.f32"}); }, true},
        {"a state file of another user's in a sticky folder", vst3,
         {"render", "{p}", "{d}/in.f32", "{d}/sticky/o.f32", "--save-state", "{d}/sticky/s.state"}, true, {}, 1,
         "cannot replace {d}/sticky/s.state: Operation not permitted; {d}/sticky/o.f32 not written either", {}},
        {"a preset file of another user's in a sticky folder", aax, {"presets", "{p}", "{d}/sticky"}, true, {}, 1,
         "Operation not permitted; no preset file written", {}},
    };
    for (const Tool& tool : tools())
        for (const Case& c : cases)
        {
            if ((c.tools & tool.bit) == 0)
                continue;
            SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
            if (c.otherUser && !asRoot)
            {
                std::printf("skipped \"%s\": it runs the tool as another user, which needs root\n", c.what);
                continue;
            }
            if (has(c.what, "another file system") && !awayElsewhere)
            {
                std::printf("skipped \"%s\": /dev/shm is not another file system here\n", c.what);
                continue;
            }
            for (const char* folder : {"sub", "moved", "elsewhere", "sticky", "link"})
            {
                std::error_code ec;
                fs::permissions(dir / folder, fs::perms::all, ec);
                fs::remove_all(dir / folder, ec);
            }
            std::error_code ec;
            fs::remove_all(away, ec);
            fs::create_directories(away, ec);
            fs::create_directories(dir / "sub");
            fs::create_directories(dir / "elsewhere");
            fs::create_directory_symlink("sub", dir / "link");
            spit(dir / "sub/out.f32", outBytes);
            toolrun::Launch launch;
            launch.timeLimit = timeLimit;
            if (c.unwritable)
            {
                fs::permissions(dir / "sub", fs::perms(0555));
                launch.user = asRoot ? user : -1;
            }
            if (c.otherUser)
            {
                launch.user = user;
                // What the tool reads, and the folder it writes into, are open to it.
                ::chown((dir / "sub").c_str(), uid_t(user), gid_t(user));
                ::chown((dir / "sub/out.f32").c_str(), uid_t(user), gid_t(user));
                fs::create_directories(dir / "sticky");
                fs::permissions(dir / "sticky", fs::perms(01777));
                theirs = "s.state";
                if (tool.bit == aax)
                {
                    // Named as the tool names the first preset's file.
                    fs::remove_all(dir / "names");
                    ASSERT_EQ(run(tool, {"presets", "{p}", "{d}/names"}).status, 0);
                    ASSERT_FALSE(listing(dir / "names").empty());
                    theirs = listing(dir / "names")[0];
                }
                spit(dir / "sticky" / theirs, "another user's state");
                ::chown((dir / "sticky" / theirs).c_str(), uid_t(other), gid_t(other));
                fs::permissions(dir / "sticky" / theirs, fs::perms(0666));
            }
            Outcome o;
            if (c.during)
            {
                // The input comes through a pipe, held open until the folder has changed.
                fs::remove(dir / "p.f32");
                PipeWriter writer(dir / "p.f32", slurp(dir / "in.f32"), [&] {
                    for (int waited = 0; waited < 60000; ++waited)
                    {
                        for (const std::string& name : listing(dir / "sub"))
                            if (name.rfind(".out.f32.", 0) == 0)
                                return c.during();
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    ADD_FAILURE() << "no temporary file appeared";
                });
                o = toolrun::finishTool(toolrun::startTool(tool.program, expand(tool, c.args), dir, launch));
            }
            else
                o = toolrun::finishTool(toolrun::startTool(tool.program, expand(tool, c.args), dir, launch));
            EXPECT_EQ(o.status, c.status) << o.err;
            EXPECT_TRUE(has(o.err, expand(tool, c.err))) << o.err;
            if (c.status != 0)
            {
                EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one line: " << o.err;
            }
            if (c.check)
                c.check();
            else
            {
                // Only the other user's file, as it was.
                folderHolds(dir / "sticky", {theirs});
                EXPECT_EQ(slurp(dir / "sticky" / theirs), "another user's state");
            }
        }
    for (const char* folder : {"sub", "sticky"})
    {
        std::error_code ec;
        fs::permissions(dir / folder, fs::perms::all, ec);
    }
    std::error_code ec;
    fs::remove_all(away, ec);
}

TEST_F(ToolFamily, ACrashByStackOverflowLeavesNoTemporaryFile)
{
    // The stack is limited below what a render needs, a little more at each run: some runs crash
    // before the output is made, some while it is written into its temporary file, the last ones not
    // at all. A sanitizer's runtime leaves the crash to the tool's own handler, as a plain build does.
    const std::vector<std::string> before = listing(dir);
    for (const Tool& tool : tools())
    {
        int crashes = 0, finishedInARow = 0;
        for (int kilobytes = 12; kilobytes <= 16384 && finishedInARow < 2;
             kilobytes = std::max(kilobytes + 1, kilobytes * 21 / 20))
        {
            SCOPED_TRACE(std::string(tool.name) + " with a stack of " + std::to_string(kilobytes) + " KiB");
            const std::string script = "ulimit -s " + std::to_string(kilobytes)
                                       + "; export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0\" "
                                         "TSAN_OPTIONS=\"${TSAN_OPTIONS:+$TSAN_OPTIONS:}handle_segv=0\"; "
                                         "exec \"$0\" \"$@\"";
            const Outcome o = toolrun::runTool(
                "/bin/bash",
                expand(tool, {"-c", script, tool.program, "render", "{p}", "{d}/in.f32", "{d}/crash.wav", "--block",
                              "16384"}),
                dir, -1, timeLimit);
            EXPECT_TRUE(o.status == 0 || o.status == 128 + SIGSEGV) << o.status << " " << o.err;
            crashes += o.status == 128 + SIGSEGV ? 1 : 0;
            finishedInARow = o.status == 0 ? finishedInARow + 1 : 0;
            fs::remove(dir / "crash.wav");
            EXPECT_EQ(listing(dir), before);
        }
        EXPECT_GT(crashes, 0) << tool.name;
        EXPECT_EQ(finishedInARow, 2) << tool.name;
    }
}
#endif

#if !defined(_WIN32)
// Writes a WAV file through libsndfile in the given major format and subtype, float frames in.
void writeSndfile(const fs::path& path, const std::vector<float>& frames, int channels, int format)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = 44100;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, frames.data(), sf_count_t(frames.size()) / channels);
    sf_close(f);
}

// A float WAV's bytes with the 32-bit field at `offset` replaced.
std::string patched(std::string bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = char(value >> (8 * i));
    return bytes;
}

// What a new user runs into, through every tool as its own process: each case has one plain outcome,
// and none leaves a temporary file or changes the output that was there.
struct Mishap
{
    const char* what;
    unsigned tools;
    std::vector<std::string> args;
    int status;
    std::string err;      // part of stderr (one line when the status is not 0, unless none is expected)
    std::string out;      // part of stdout
    std::string absent;   // in neither
    toolrun::Launch launch;
    std::string pipe;     // a named pipe in the folder, fed with the bytes of the file `pipeSource`
    std::string pipeSource;
    long long outBytes = -1; // the exact size of stdout
    // When set, the tool runs under bash with this script, "$0" "$@" standing for it and its
    // arguments (expanded as they are): redirections, limits and variables of a user's shell.
    std::string shell = {};
    // A folder made at this name in the folder once the tool's temporary file for it is there, while
    // the tool waits for the rest of its piped input.
    std::string folderDuring = {};
    // A file of this name, larger than anything written, filled with stale bytes before the run (for
    // the shell to open without emptying it), which must end where the tool's data ends.
    std::string stale = {};
};

// A Launch that stops a tool that waits where it should refuse, sooner than the usual limit.
toolrun::Launch refusedAtOnce()
{
    toolrun::Launch l;
    l.timeLimit = 20;
    return l;
}

// The bytes of an AIFF file with the sample rate in its COMM chunk replaced by the 80-bit number
// whose bytes are `rate`.
std::string withAiffRate(std::string bytes, const std::string& rate)
{
    const size_t comm = bytes.find("COMM");
    if (comm != std::string::npos)
        bytes.replace(comm + 16, 10, rate);
    return bytes;
}

toolrun::Launch standardOutput(const std::string& where)
{
    toolrun::Launch l;
    l.standardOutput = where;
    return l;
}

toolrun::Launch fileSizeLimit(long bytes)
{
    toolrun::Launch l;
    l.fileSizeLimit = bytes;
    l.fileSizeSignal = true; // as a shell's ulimit -f leaves it
    return l;
}

// Reading a file keeps the standard error where it is, but for a moment around the opening (and
// around each read of an MPEG stream, whose decoder prints its own complaints): not one /dev/null
// opened and the standard error turned aside at every block. Each tool runs under strace.
TEST_F(ToolFamily, AFileIsReadWithoutTurningTheStandardErrorAsideAtEveryBlock)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "no /usr/bin/strace to count the calls with";
    const std::vector<float> frames = bursts(20000, 2);
    writeSndfile(dir / "pcm.wav", frames, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeSndfile(dir / "whole.flac", frames, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // A sanitizer's leak check does not work under strace.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr && *sanitizer != '\0' ? sanitizer + std::string(":") : "")
        + "detect_leaks=0";
    for (const Tool& tool : tools())
        for (const char* input : {"pcm.wav", "whole.flac"})
        {
            SCOPED_TRACE(std::string(tool.name) + ": " + input);
            const Outcome o = toolrun::runTool(
                "/usr/bin/strace",
                expand(tool, {"-f", "-qq", "-e", "trace=openat,dup2,dup3", "-E", noLeakCheck, "-o", "{d}/calls.txt",
                              tool.program, "render", "{p}", "{d}/" + std::string(input), "{d}/new.f32", "--block",
                              "64"}),
                dir, -1, timeLimit);
            ASSERT_EQ(o.status, 0) << o.err;
            const std::string calls = slurp(dir / "calls.txt");
            size_t opened = 0, turned = 0;
            for (size_t at = 0; (at = calls.find("\"/dev/null\"", at)) != std::string::npos; ++at)
                ++opened;
            for (size_t at = 0; (at = calls.find(", 2)", at)) != std::string::npos; ++at)
                ++turned;
            // 313 blocks of 64 frames.
            EXPECT_LE(opened, 1u) << "/dev/null opened " << opened << " times";
            EXPECT_LE(turned, 2u) << "the standard error turned aside and back " << turned << " times";
        }
    // An MPEG stream with a frame header damaged in its middle (named as a .wav: libsndfile knows it
    // by its content) is read past it, and its decoder's complaints as it reads are not heard.
    writeSndfile(dir / "t.mp3", frames, 2, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    std::string mp3 = slurp(dir / "t.mp3");
    const size_t header = mp3.find("\xFF\xFB", mp3.size() / 2);
    ASSERT_NE(header, std::string::npos);
    mp3[header + 2] = '\xFF'; // a bit rate index that means none
    spit(dir / "damaged-mp3.wav", mp3);
    for (const Tool& tool : tools())
    {
        SCOPED_TRACE(tool.name);
        const Outcome o = run(tool, {"render", "{p}", "{d}/damaged-mp3.wav", "{d}/new.f32"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.err, "damaged-mp3.wav is shorter than its header says")) << o.err;
        EXPECT_FALSE(has(o.err, "MPEG") || has(o.err, "resync")) << o.err;
    }
}

TEST_F(ToolFamily, WhatANewUserRunsIntoEndsPlainlyAndLeavesNothingBehind)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<float> frames = bursts(20000, 2);
    fs::create_symlink("/dev/stdout", dir / "so.f32");
    fs::create_symlink("/dev/full", dir / "full.wav");
    fs::create_symlink("/dev/full", dir / "full.flac");
    fs::create_symlink("/dev/full", dir / "full.aif");
    writeSndfile(dir / "whole.rf64.wav", frames, 2, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    writeSndfile(dir / "whole24.rf64.wav", frames, 2, SF_FORMAT_RF64 | SF_FORMAT_PCM_24);
    writeSndfile(dir / "whole.flac", frames, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    writeWav(dir / "float.wav", frames, 44100.0);
    const std::string wav = slurp(dir / "float.wav");
    // The float WAV header: the rate at 24, the data chunk's size at 54.
    spit(dir / "unfinished.wav", patched(wav, 54, 0));
    spit(dir / "rate0.wav", patched(wav, 24, 0));
    spit(dir / "rate-max.wav", patched(wav, 24, 0xFFFFFFFFu));
    // An MPEG layer III WAV (its format chunk of 30 bytes) over bytes that are no MP3 stream.
    {
        const std::string format("\x55\0\2\0\x44\xAC\0\0\x80\x3E\0\0\1\0\0\0\x0C\0\1\0\2\0\0\0\xA2\1\1\0\x71\5", 30);
        const std::string audio = wav.substr(58, 20000);
        std::string mp3 = "WAVEfmt " + patched(std::string(4, '\0'), 0, 30) + format + "data"
                          + patched(std::string(4, '\0'), 0, uint32_t(audio.size())) + audio;
        spit(dir / "broken-mp3.wav", "RIFF" + patched(std::string(4, '\0'), 0, uint32_t(mp3.size())) + mp3);
    }
    // At one level throughout, the RMS summed over many samples rounds above the peak.
    std::vector<float> loud(40000, 3e38f);
    for (size_t i = 1; i < loud.size(); i += 2)
        loud[i] = -3e38f;
    writeRaw(dir / "loud.f32", loud);
    writeRaw(dir / "nan.f32", std::vector<float>(8, std::numeric_limits<float>::quiet_NaN()));
    writeRaw(dir / "one.f32", std::vector<float>{0.25f, -0.25f});
    // A settings chunk that starts as one and breaks off: each tool gives the framework's reason.
    const std::string chunk("\x0B\x20\xBA\x92\x01\x00\x00", 7);
    spit(dir / "cut.chunk", chunk);
    spit(dir / "cut.state", std::string("\0\0", 2) + chunk);
    spit(dir / "zero.state", std::string("\0\0no state of ours", 19));
    // Outputs that cannot seek back, and inputs a pipe or a device gives.
    for (const char* name : {"so.wav", "so.flac", "so.aif"})
        fs::create_symlink("/dev/stdout", dir / name);
    fs::create_symlink("/dev/zero", dir / "zero.wav");
    ::mkfifo((dir / "lone.wav").c_str(), 0644);
    ::mkfifo((dir / "lone.flac").c_str(), 0644);
    // An empty data chunk, then a chunk of its own (LIST); an RF64 file whose ds64 chunk gives no
    // data or twice what there is (the data's size in 64 bits at 28).
    {
        const std::string software = "ISFT" + patched(std::string(4, '\0'), 0, 2) + std::string("q\0", 2);
        const std::string list = "LIST" + patched(std::string(4, '\0'), 0, uint32_t(4 + software.size())) + "INFO" + software;
        const std::string bytes = wav.substr(0, 58) + list;
        // The sizes: the RIFF chunk's at 4, the fact chunk's frames at 46, the data chunk's at 54.
        spit(dir / "list.wav", patched(patched(patched(bytes, 54, 0), 46, 0), 4, uint32_t(bytes.size() - 8)));
        const std::string rf64 = slurp(dir / "whole.rf64.wav");
        std::string noData = rf64, twice = rf64;
        for (int i = 0; i < 8; ++i)
        {
            noData[28 + size_t(i)] = '\0';
            twice[28 + size_t(i)] = char((uint64_t(40000) * 8 >> (8 * i)) & 0xFF);
        }
        spit(dir / "rf64-empty.wav", noData);
        spit(dir / "rf64-long.wav", twice);
    }
    writeSndfile(dir / "whole.aif", frames, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
    spit(dir / "rate0.aif", withAiffRate(slurp(dir / "whole.aif"), std::string(10, '\0')));
    spit(dir / "rate-below.aif", withAiffRate(slurp(dir / "whole.aif"), std::string("\xC0\x0E\xAC\x44\0\0\0\0\0\0", 10)));
    // Files shorter than their headers say, cut inside them or damaged; the audio of whole.aif begins
    // 16 bytes into its SSND chunk, that of whole.flac after 42 bytes of header and its other blocks.
    {
        const std::string aif = slurp(dir / "whole.aif"), flac = slurp(dir / "whole.flac");
        spit(dir / "short.aif", aif.substr(0, aif.find("SSND") + 16 + 9000 * 6));
        // The COMM chunk's frames, 4 bytes at 10 into it, as none.
        spit(dir / "no-frames.aif", aif.substr(0, aif.find("COMM") + 10) + std::string(4, '\0')
                                        + aif.substr(aif.find("COMM") + 14));
        spit(dir / "cut-header.aif", aif.substr(0, 30));
        spit(dir / "nan-rate.aif", withAiffRate(aif, std::string("\x7F\xFF\xC0\0\0\0\0\0\0\0", 10)));
        spit(dir / "header-only.flac", flac.substr(0, 42));
        spit(dir / "cut.flac", flac.substr(0, flac.size() - 1));
        std::string damaged = flac;
        for (size_t i = flac.size() / 3; i < flac.size() / 3 + 64; ++i)
            damaged[i] = char(damaged[i] ^ 0x5A);
        spit(dir / "damaged.flac", damaged);
        // The largest frame's size, 24 bits at 15 in the stream header, as "unknown".
        spit(dir / "damaged-unsized.flac", damaged.substr(0, 15) + std::string(3, '\0') + damaged.substr(18));
        // Its last two bytes, the last frame's CRC-16, changed: every byte of the frame is there.
        std::string damagedAtEnd = flac;
        for (size_t i = flac.size() - 2; i < flac.size(); ++i)
            damagedAtEnd[i] = char(damagedAtEnd[i] ^ 0x5A);
        spit(dir / "damaged-at-end.flac", damagedAtEnd);
        // Its five frames (four of 4096 samples, one of 3616) without the third: each whole, the
        // numbers skipping.
        spit(dir / "gap.flac", flacframes::rebuilt(flac, {0, 1, 3, 4}));
        // Its length, 36 bits from the low half of byte 21, as "unknown" (as an encoder writing into
        // a pipe leaves it); whole, then cut.
        std::string unsized = flac;
        unsized[21] = char(unsized[21] & 0xF0);
        std::memset(unsized.data() + 22, 0, 4);
        spit(dir / "unsized.flac", unsized);
        spit(dir / "unsized-cut.flac", unsized.substr(0, unsized.size() - 1));
        spit(dir / "tagged.flac", flac + "TAG" + std::string("a title") + std::string(118, ' '));
        // Cut, its largest frame's size given as 1 byte.
        spit(dir / "cut-misdeclared.flac",
             flac.substr(0, 15) + std::string("\0\0\1", 3) + flac.substr(18, flac.size() - 19));
        spit(dir / "cut-size.wav", wav.substr(0, 57));
        std::string noDs64 = slurp(dir / "whole.rf64.wav");
        noDs64.replace(12, 4, "JUNK");
        spit(dir / "no-ds64.wav", noDs64);
        spit(dir / "partial.f32", slurp(dir / "in.f32") + "abc");
    }
    const std::string pipedOut = "\"$0\" \"$@\" | cat; exit ${PIPESTATUS[0]}";
    const std::string appendedOut = "exec \"$0\" \"$@\" >>{d}/tool.stdout";
    const std::string noTemporaryFolder = "TMPDIR={d}/none exec \"$0\" \"$@\"";

    const std::string in = "{d}/in.f32", out = "{d}/out.f32", rangeWords = " Hz; the tools render from 1000 to 1000000 Hz";
    const std::vector<Mishap> cases = {
        {"render to a link to the standard output", everyTool, {"render", "{p}", in, "{d}/so.f32"}, 0,
         "wrote {d}/so.f32", "", "", {}, "", "", 20000 * 8},
        {"state to the standard output", vst3, {"save-state", "{p}", "/dev/stdout"}, 0, "bytes of state to /dev/stdout",
         "", "", {}, "", "", -1},
        {"a write past the file-size limit", everyTool, {"render", "{p}", in, out}, 1,
         "cannot write {d}/out.f32: File too large", "", "", fileSizeLimit(100000), "", "", -1},
        {"listing to a full device", everyTool, {"info", "{p}"}, 1,
         "{tool}: cannot write the standard output: No space left on device", "", "", standardOutput("/dev/full"), "",
         "", -1},
        {"listing with the standard output closed", everyTool, {"info", "{p}"}, 1,
         "{tool}: cannot write the standard output: Bad file descriptor", "", "", standardOutput("closed"), "", "", -1},
        {"help to a full device", everyTool, {"help"}, 1, "cannot write the standard output", "", "",
         standardOutput("/dev/full"), "", "", -1},
        {"render with the standard output closed", everyTool, {"render", "{p}", in, "{d}/new.f32"}, 1,
         "cannot write the standard output", "", "", standardOutput("closed"), "", "", -1},
        {"float RF64 through a pipe", everyTool, {"render", "{p}", "{d}/p.wav", "{d}/from-pipe.f32"}, 0, "",
         "20000 frames, 2 channels", "", {}, "p.wav", "whole.rf64.wav", -1},
        {"float RF64 through a pipe, compared", vst2, {"compare", "{d}/p.wav", "{d}/float.wav"}, 0, "",
         "same bits, 2 channels of 20000 frames", "", {}, "p.wav", "whole.rf64.wav", -1},
        {"24-bit RF64 through a pipe, compared", vst2, {"compare", "{d}/p.wav", "{d}/whole24.rf64.wav"}, 0, "",
         "same bits, 2 channels of 20000 frames", "", {}, "p.wav", "whole24.rf64.wav", -1},
        {"FLAC through a pipe, compared", vst2, {"compare", "{d}/p.flac", "{d}/whole.flac"}, 0, "",
         "same bits, 2 channels of 20000 frames", "", {}, "p.flac", "whole.flac", -1},
        {"FLAC through a pipe", everyTool, {"render", "{p}", "{d}/p.flac", "{d}/from-pipe.f32"}, 0, "",
         "20000 frames, 2 channels", "", {}, "p.flac", "whole.flac", -1},
        {"a full device as a .wav output", everyTool, {"render", "{p}", in, "{d}/full.wav"}, 1,
         "cannot write {d}/full.wav: No space left on device", "", "pipe", {}, "", "", -1},
        {"a full device as a .flac output", everyTool, {"render", "{p}", in, "{d}/full.flac"}, 1,
         "cannot write {d}/full.flac: No space left on device", "", "System error", {}, "", "", -1},
        {"a full device as a .aif output", everyTool, {"render", "{p}", in, "{d}/full.aif"}, 1,
         "cannot write {d}/full.aif: No space left on device", "", "System error", {}, "", "", -1},
        {"a bundle named with a trailing dot", vst3, {"info", "{p}/."}, 0, "", "Dry Mix", "", {}, "", "", -1},
        {"a WAV never finalised", everyTool, {"render", "{p}", "{d}/unfinished.wav", "{d}/new.f32"}, 1,
         "{d}/unfinished.wav: its header declares no audio, yet 160000 bytes follow it", "", "", {}, "", "", -1},
        {"a header rate of 0", everyTool, {"render", "{p}", "{d}/rate0.wav", "{d}/new.f32"}, 1,
         "{d}/rate0.wav is at 0" + rangeWords, "", "SF_INFO", {}, "", "", -1},
        {"a header rate of 2^32-1", everyTool, {"render", "{p}", "{d}/rate-max.wav", "{d}/new.f32"}, 1,
         "{d}/rate-max.wav is at 4294967295" + rangeWords, "", "SF_INFO", {}, "", "", -1},
        {"a broken MP3 inside a WAV", everyTool, {"render", "{p}", "{d}/broken-mp3.wav", "{d}/new.f32"}, 1,
         "cannot read {d}/broken-mp3.wav: its audio cannot be decoded", "", "pipe", {}, "", "", -1},
        {"an output under a file", everyTool, {"render", "{p}", in, "{d}/in.f32/new.f32"}, 1,
         "cannot write {d}/in.f32/new.f32: {d}/in.f32 is not a folder", "", "", {}, "", "", -1},
        {"input at full scale of a float", everyTool, {"render", "{p}", "{d}/loud.f32", "{d}/new.f32"}, 0, "",
         "crest   0.00 dB", "-0.00", {}, "", "", -1},
        {"input with no finite sample", everyTool, {"render", "{p}", "{d}/nan.f32", "{d}/new.f32"}, 0, "",
         "  input  no finite sample; 8 samples are not finite numbers", "input  silent", {}, "", "", -1},
        {"one frame", everyTool, {"render", "{p}", "{d}/one.f32", "{d}/new.f32"}, 0, "", ": 1 frame, 2 channels",
         "1 frames", {}, "", "", -1},
        {"a newline typed in a preset", everyTool, {"render", "{p}", in, out, "--preset", "More\nDynamics"}, 2,
         "--preset: no preset \"More\\nDynamics\"", "", "", {}, "", "", -1},
        {"a newline typed in a parameter", everyTool, {"render", "{p}", in, out, "--param", "Out\nput=2"}, 2,
         "--param Out\\nput: \"2\" is not a number", "", "", {}, "", "", -1},
        {"a state that is none, to load", vst3, {"load-state", "{p}", "{d}/zero.state"}, 1,
         "the plug-in refused the state in {d}/zero.state: it is not a state file of this plug-in", "", "", {}, "", "",
         -1},
        // An output that cannot seek back takes only a type that needs no seeking; the others are
        // refused before a byte is written.
        {"a .flac output through a pipe", everyTool, {"render", "{p}", in, "{d}/so.flac"}, 2,
         "cannot write {d}/so.flac: it cannot seek back to its start", "", "", {}, "", "", 0, pipedOut},
        {"a .aif output through a pipe", everyTool, {"render", "{p}", in, "{d}/so.aif"}, 2,
         "cannot write {d}/so.aif: it cannot seek back to its start", "", "", {}, "", "", 0, pipedOut},
        {"a .wav output through a pipe", everyTool, {"render", "{p}", in, "{d}/so.wav"}, 2,
         "cannot write {d}/so.wav: it cannot seek back to its start", "", "", {}, "", "", 0, pipedOut},
        {"a .flac output to a named pipe", everyTool, {"render", "{p}", in, "{d}/lone.flac"}, 2,
         "cannot write {d}/lone.flac: it cannot seek back to its start", "", "", refusedAtOnce(), "", "", -1},
        {"a .wav output appended to", everyTool, {"render", "{p}", in, "{d}/so.wav"}, 2,
         "cannot write {d}/so.wav: it cannot seek back to its start", "", "", {}, "", "", 0, appendedOut},
        {"a .flac output appended to", everyTool, {"render", "{p}", in, "{d}/so.flac"}, 2,
         "cannot write {d}/so.flac: it cannot seek back to its start", "", "", {}, "", "", 0, appendedOut},
        // WAV headers: what is empty, what is cut short.
        {"an empty data chunk, then a LIST chunk", everyTool, {"render", "{p}", "{d}/list.wav", "{d}/new.f32"}, 0,
         "", ": 0 frames, 2 channels", "", {}, "", "", -1},
        {"an RF64 file that declares no audio", everyTool, {"render", "{p}", "{d}/rf64-empty.wav", "{d}/new.f32"}, 1,
         "{d}/rf64-empty.wav: its header declares no audio, yet 160000 bytes follow it", "", "", {}, "", "", -1},
        {"an RF64 file shorter than its header says", everyTool,
         {"render", "{p}", "{d}/rf64-long.wav", "{d}/new.f32"}, 0,
         "note: {d}/rf64-long.wav is shorter than its header says: 40000 frames declared, 20000 present",
         ": 20000 frames", "", {}, "", "", -1},
        // A pipe gives its stream once.
        {"one pipe given twice to compare", vst2, {"compare", "{d}/lone.wav", "{d}/./lone.wav"}, 2,
         "the second file {d}/./lone.wav is the same pipe as the first file {d}/lone.wav", "", "", refusedAtOnce(),
         "", "", -1},
        // A report lost is a failure, told apart from compare's "different", and with what was
        // written all the same.
        {"compare's answer to a full device", vst2, {"compare", "{d}/float.wav", "{d}/float.wav"}, 2,
         "vst2host: cannot write the standard output: No space left on device", "", "", standardOutput("/dev/full"),
         "", "", -1},
        {"a render's report to a full device", everyTool, {"render", "{p}", in, "{d}/new.f32"}, 1,
         "{tool}: cannot write the standard output: No space left on device; written all the same: {d}/new.f32", "",
         "", standardOutput("/dev/full"), "", "", -1},
        // The same when the standard output is a pipe whose reader is gone (`| true`): no tool is
        // ended by SIGPIPE without a word.
        {"a render's report into a pipe whose reader is gone", everyTool, {"render", "{p}", in, "{d}/new.f32"}, 1,
         "{tool}: cannot write the standard output: Broken pipe; written all the same: {d}/new.f32\n", "", "",
         standardOutput("reader gone"), "", "", -1},
        {"a listing into a pipe whose reader is gone", everyTool, {"info", "{p}"}, 1,
         "{tool}: cannot write the standard output: Broken pipe\n", "", "", standardOutput("reader gone"), "", "", -1},
        {"compare's answer into a pipe whose reader is gone", vst2, {"compare", "{d}/float.wav", "{d}/float.wav"}, 2,
         "vst2host: cannot write the standard output: Broken pipe\n", "", "", standardOutput("reader gone"), "", "",
         -1},
        {"a state's report into a pipe whose reader is gone", vst3, {"save-state", "{p}", "{d}/new.state"}, 1,
         "vst3host: cannot write the standard output: Broken pipe; written all the same: {d}/new.state\n", "", "",
         standardOutput("reader gone"), "", "", -1},
        {"presets' report into a pipe whose reader is gone", aax, {"presets", "{p}", "{d}/new.presets"}, 1,
         "aaxhost: cannot write the standard output: Broken pipe; written all the same: {d}/new.presets/", "", "",
         standardOutput("reader gone"), "", "", -1},
        {"a render's data into a pipe whose reader is gone", everyTool, {"render", "{p}", in, "{d}/so.f32"}, 1,
         "cannot write {d}/so.f32: Broken pipe\n", "", "", standardOutput("reader gone"), "", "", -1},
        {"a render to the standard output with the standard error closed", everyTool,
         {"render", "{p}", in, "{d}/so.f32"}, 1, "", "", "", {}, "", "", 20000 * 8, "exec \"$0\" \"$@\" 2>&-"},
        // Messages in the tools' words.
        {"a pipe with no folder for its copy", everyTool, {"render", "{p}", "{d}/p.wav", "{d}/from-pipe.f32"}, 1,
         "cannot read {d}/p.wav: it comes through a pipe, and a temporary file in {d}/none (TMPDIR) to keep it whole "
         "cannot be made: No such file or directory",
         "", "", {}, "p.wav", "whole.rf64.wav", -1, noTemporaryFolder},
        {"a device as an input", everyTool, {"render", "{p}", "{d}/zero.wav", "{d}/new.f32"}, 1,
         "cannot read {d}/zero.wav: ", "", "pipe", {}, "", "", -1, noTemporaryFolder},
        {"an AIFF at 0 Hz", everyTool, {"render", "{p}", "{d}/rate0.aif", "{d}/new.f32"}, 1,
         "{d}/rate0.aif is at 0" + rangeWords, "", "at 1 Hz", {}, "", "", -1},
        {"an AIFF at a rate below zero", everyTool, {"render", "{p}", "{d}/rate-below.aif", "{d}/new.f32"}, 1,
         "{d}/rate-below.aif is at -44100" + rangeWords, "", "SF_INFO", {}, "", "", -1},
        {"an AIFF whose rate is not a number", everyTool, {"render", "{p}", "{d}/nan-rate.aif", "{d}/new.f32"}, 1,
         "{d}/nan-rate.aif gives no finite sample rate; the tools render from 1000", "", "67108864", {}, "", "", -1},
        {"an AIFF cut inside its header", everyTool, {"render", "{p}", "{d}/cut-header.aif", "{d}/new.f32"}, 1,
         "cannot read {d}/cut-header.aif: it ends inside its header, at byte 30", "", "internal error", {}, "", "", -1},
        {"an RF64 file without its ds64 chunk", everyTool, {"render", "{p}", "{d}/no-ds64.wav", "{d}/new.f32"}, 1,
         "cannot read {d}/no-ds64.wav: it is an RF64 file without the ds64 chunk that gives its sizes", "",
         "internal error", {}, "", "", -1},
        // What is there is rendered, and a file shorter than its header says gets a note.
        {"an AIFF shorter than its header says", everyTool, {"render", "{p}", "{d}/short.aif", "{d}/new.f32"}, 0,
         "note: {d}/short.aif is shorter than its header says: 20000 frames declared, 9000 present", ": 9000 frames",
         "", {}, "", "", -1},
        {"an AIFF that declares no frames", everyTool, {"render", "{p}", "{d}/no-frames.aif", "{d}/new.f32"}, 1,
         "{d}/no-frames.aif: its header declares no audio, yet 120000 bytes follow it", "", "", {}, "", "", -1},
        {"a FLAC cut after its header", everyTool, {"render", "{p}", "{d}/header-only.flac", "{d}/new.f32"}, 0,
         "note: {d}/header-only.flac is shorter than its header says: 20000 frames declared, 0 present", ": 0 frames",
         "", {}, "", "", -1},
        {"a FLAC one byte short", everyTool, {"render", "{p}", "{d}/cut.flac", "{d}/new.f32"}, 0,
         "note: {d}/cut.flac is shorter than its header says: 20000 frames declared, 16384 present", ": 16384 frames",
         "", {}, "", "", -1},
        {"a FLAC damaged inside", everyTool, {"render", "{p}", "{d}/damaged.flac", "{d}/new.f32"}, 1,
         "cannot read {d}/damaged.flac: its audio cannot be decoded past frame ", "", "shorter than", {}, "", "", -1},
        {"a FLAC damaged inside, its largest frame size unknown", everyTool,
         {"render", "{p}", "{d}/damaged-unsized.flac", "{d}/new.f32"}, 1,
         "cannot read {d}/damaged-unsized.flac: its audio cannot be decoded past frame ", "", "shorter than", {}, "",
         "", -1},
        {"a FLAC damaged in its last frame", everyTool, {"render", "{p}", "{d}/damaged-at-end.flac", "{d}/new.f32"}, 1,
         "cannot read {d}/damaged-at-end.flac: its audio cannot be decoded past frame 16384 (damaged)", "",
         "shorter than", {}, "", "", -1},
        {"a FLAC missing a frame in the middle", everyTool, {"render", "{p}", "{d}/gap.flac", "{d}/new.f32"}, 1,
         "cannot read {d}/gap.flac: its audio breaks off after frame 8192, a frame missing or out of place (damaged)",
         "", "shorter than", {}, "", "", -1},
        {"a whole FLAC whose header gives no length", everyTool, {"render", "{p}", "{d}/unsized.flac", "{d}/new.f32"},
         0, "", ": 20000 frames", "note:", {}, "", "", -1},
        {"a cut FLAC whose header gives no length", everyTool,
         {"render", "{p}", "{d}/unsized-cut.flac", "{d}/new.f32"}, 0,
         "note: {d}/unsized-cut.flac was cut short inside a frame (its header gives no length): 16384 frames present",
         ": 16384 frames", "9223372036854775807", {}, "", "", -1},
        {"a FLAC with an ID3v1 tag after its last frame", everyTool,
         {"render", "{p}", "{d}/tagged.flac", "{d}/new.f32"}, 0, "", ": 20000 frames", "damaged", {}, "", "", -1},
        {"a cut FLAC whose header gives a largest frame size too small for any frame", everyTool,
         {"render", "{p}", "{d}/cut-misdeclared.flac", "{d}/new.f32"}, 0,
         "note: {d}/cut-misdeclared.flac is shorter than its header says: 20000 frames declared, 16384 present",
         ": 16384 frames", "damaged", {}, "", "", -1},
        {"a WAV cut inside its data chunk's size", everyTool, {"render", "{p}", "{d}/cut-size.wav", "{d}/new.f32"}, 0,
         "note: {d}/cut-size.wav is shorter than its header says: 20000 frames declared, 0 present", ": 0 frames", "",
         {}, "", "", -1},
        {"a raw input that ends inside a frame", everyTool, {"render", "{p}", "{d}/partial.f32", "{d}/new.f32"}, 0,
         "note: {d}/partial.f32 ends in a partial frame (3 bytes), which is left out", ": 20000 frames", "", {}, "",
         "", -1},
        // A standard output that is a file the shell did not empty (1<>) ends where the data ends.
        {"a render to a standard output that is a file not emptied", everyTool, {"render", "{p}", in, "{d}/so.aif"}, 0,
         "wrote {d}/so.aif", "", "", {}, "", "", 0, "exec \"$0\" \"$@\" 1<>{d}/stale.aif", "", "stale.aif"},
        {"a state to a standard output that is a file not emptied", vst3, {"save-state", "{p}", "{d}/so.f32"}, 0,
         "bytes of state to {d}/so.f32", "", "", {}, "", "", 0, "exec \"$0\" \"$@\" 1<>{d}/stale.state", "",
         "stale.state"},
        // The audio and the state replace their files together or not at all: a folder is made at
        // the place of either while the render waits for its input.
        {"a folder made where the state goes, during the render", vst3,
         {"render", "{p}", "{d}/p.f32", out, "--save-state", "{d}/late.state"}, 1,
         "cannot replace {d}/late.state: Is a directory; {d}/out.f32 not written either", "", "", {}, "p.f32",
         "in.f32", -1, "", "late.state"},
        {"a folder made where the audio goes, during the render", vst3,
         {"render", "{p}", "{d}/p.f32", "{d}/late.f32", "--save-state", "{d}/keep.state"}, 1,
         "cannot replace {d}/late.f32: Is a directory; {d}/keep.state not written either", "", "", {}, "p.f32",
         "in.f32", -1, "", "late.f32"},
        {"a state cut short", vst3, {"render", "{p}", in, out, "--state", "{d}/cut.state"}, 1,
         "the plug-in refused the state in {d}/cut.state: ", "", "", {}, "", "", -1},
        {"a chunk cut short", aax, {"render", "{p}", in, out, "--state", "{d}/cut.chunk"}, 1,
         "the plug-in refused the state in {d}/cut.chunk: ", "", "", {}, "", "", -1},
    };
    const std::string outBefore = slurp(dir / "out.f32"), stateBefore = slurp(dir / "keep.state");
    const std::string staleBytes(400000, 'Z');
    std::string cutReason;
    for (const Tool& tool : tools())
        for (const Mishap& c : cases)
        {
            if ((c.tools & tool.bit) == 0)
                continue;
            SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
            const std::vector<std::string> before = listing(dir);
            toolrun::Launch launch = c.launch;
            if (launch.timeLimit == 0)
                launch.timeLimit = timeLimit;
            std::string program = tool.program;
            std::vector<std::string> args = expand(tool, c.args);
            if (!c.shell.empty())
            {
                args.insert(args.begin(), {"-c", expand(tool, c.shell), tool.program});
                program = "/bin/bash";
            }
            if (!c.stale.empty())
                spit(dir / c.stale, staleBytes);
            Outcome o;
            if (!c.pipe.empty())
            {
                fs::remove(dir / c.pipe);
                std::function<void()> beforeClosing;
                if (!c.folderDuring.empty())
                    beforeClosing = [&] {
                        for (int waited = 0; waited < 60000; ++waited)
                        {
                            for (const std::string& name : listing(dir))
                                if (name.rfind("." + c.folderDuring + ".", 0) == 0)
                                {
                                    fs::create_directory(dir / c.folderDuring);
                                    return;
                                }
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                    };
                PipeWriter writer(dir / c.pipe, slurp(dir / c.pipeSource), beforeClosing);
                o = toolrun::finishTool(toolrun::startTool(program, args, dir, launch));
            }
            else
                o = toolrun::finishTool(toolrun::startTool(program, args, dir, launch));
            EXPECT_EQ(o.status, c.status) << o.err;
            EXPECT_TRUE(has(o.err, expand(tool, c.err))) << o.err;
            EXPECT_TRUE(has(o.out, expand(tool, c.out))) << o.out;
            if (!c.absent.empty())
            {
                EXPECT_FALSE(has(o.out, c.absent) || has(o.err, c.absent)) << o.out << o.err;
            }
            if (c.status != 0 && !c.err.empty())
            {
                EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << "one line: " << o.err;
            }
            if (c.outBytes >= 0)
            {
                EXPECT_EQ(o.out.size(), size_t(c.outBytes));
            }
            EXPECT_EQ(slurp(dir / "out.f32"), outBefore);
            EXPECT_EQ(slurp(dir / "keep.state"), stateBefore);
            if (!c.stale.empty())
            {
                const std::string after = slurp(dir / c.stale);
                EXPECT_LT(after.size(), staleBytes.size());
                EXPECT_NE(after.substr(after.size() - std::min<size_t>(after.size(), 16)), staleBytes.substr(0, 16));
                fs::remove(dir / c.stale);
            }
            if (!c.folderDuring.empty())
                fs::remove_all(dir / c.folderDuring);
            for (const std::string& name : listing(dir))
                EXPECT_TRUE(std::find(before.begin(), before.end(), name) != before.end() || name.rfind("new.", 0) == 0
                            || name == "from-pipe.f32" || name == c.pipe)
                    << "left behind: " << name;
            // A chunk cut short is refused with one reason whichever tool reads it.
            if (has(c.what, "cut short"))
            {
                const std::string reason = o.err.substr(o.err.rfind(": ") + 2);
                EXPECT_NE(reason, "\n");
                if (cutReason.empty())
                    cutReason = reason;
                EXPECT_EQ(reason, cutReason);
            }
            for (const std::string& name : listing(dir))
                if (name.rfind("new.", 0) == 0)
                    fs::remove_all(dir / name);
            fs::remove(dir / "from-pipe.f32");
            if (!c.pipe.empty())
                fs::remove(dir / c.pipe);
        }
}
#endif

#if !defined(_WIN32) && defined(QUILTRA_SOURCE_DIR)
// JOBS, the parallel jobs that make test and make demo ask for, is a positive whole number, or make
// refuses it before anything runs (cmake given -j -1 would build every target).
TEST(Makefile, JobsIsAPositiveWholeNumberOrRefused)
{
    const fs::path dir = fs::current_path() / "tool_family_scratch" / "Makefile";
    fs::create_directories(dir);
    const struct
    {
        const char* jobs;
        bool taken;
    } cases[] = {{"3", true}, {"", true}, {"-1", false}, {"abc", false}, {"0", false}, {"2 3", false}, {"1.5", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("JOBS=") + c.jobs);
        const Outcome o = toolrun::runTool(
            "/usr/bin/env", {"make", "-n", "-C", QUILTRA_SOURCE_DIR, "demo", std::string("JOBS=") + c.jobs}, dir);
        if (c.taken)
            EXPECT_EQ(o.status, 0) << o.err;
        else
        {
            EXPECT_EQ(o.status, 2);
            EXPECT_TRUE(has(o.err, std::string("JOBS=\"") + c.jobs + "\" is not a positive whole number")) << o.err;
            EXPECT_FALSE(has(o.out, "cmake")) << o.out;
        }
    }
}
#endif

} // namespace
