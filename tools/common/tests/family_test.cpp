// The project's host tools as one family, each run as its own process the way a user's shell runs it:
// the same mistakes get the same exit status and the same kind of message from every tool, no file
// that was there changes on a failure, presets and parameters go by name in any case, and the files
// they write are whole, in place of links' targets, and within the name limit.
//
// Each tool this build makes takes part: vst3host, vst2host and aaxhost (64-bit builds) natively and
// under wine64; auhost in the builds against the macOS stand-in frameworks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosttool.h"
#include "runtool.h"

namespace fs = std::filesystem;
using toolrun::Outcome;
using toolrun::slurp;
using toolrun::listing;
using toolrun::spit;
using toolrun::writeRaw;

namespace {

enum ToolBit : unsigned
{
    vst3 = 1,
    vst2 = 2,
    aax = 4,
    au = 8,
    everyTool = 15
};

struct Tool
{
    ToolBit bit;
    const char* name;
    std::string program;
    std::string plugin;
    const char* info; // the command that lists parameters and presets
};

std::vector<Tool> tools()
{
    std::vector<Tool> out;
#if defined(VST3HOST_TOOL)
    out.push_back({vst3, "vst3host", VST3HOST_TOOL, QUILTRA_VST3_BUNDLE, "info"});
#endif
#if defined(VST2HOST_TOOL)
    out.push_back({vst2, "vst2host", VST2HOST_TOOL, QUILTRA_VST2_LIBRARY, "info"});
#endif
#if defined(AAXHOST_TOOL)
    out.push_back({aax, "aaxhost", AAXHOST_TOOL, QUILTRA_AAX_BUNDLE, "describe"});
#endif
#if defined(AUHOST_TOOL)
    out.push_back({au, "auhost", AUHOST_TOOL, QUILTRA_AU_LIBRARY, "info"});
#endif
    return out;
}

[[maybe_unused]] Tool toolOf(ToolBit bit)
{
    const std::vector<Tool> list = tools();
    return *std::find_if(list.begin(), list.end(), [bit](const Tool& t) { return t.bit == bit; });
}

std::vector<float> bursts(size_t frames, int channels) { return toolrun::bursts(frames, channels, 2024); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
        if (tools().empty())
            GTEST_SKIP() << "this build makes none of the host tools";
    }

    // {p} the tool's plug-in, {d} the scratch folder, {info} the tool's listing command.
    std::vector<std::string> expand(const Tool& tool, std::vector<std::string> args) const
    {
        const std::string d = dir.string();
        for (std::string& a : args)
        {
            for (size_t p; (p = a.find("{p}")) != std::string::npos;)
                a.replace(p, 3, tool.plugin);
            for (size_t p; (p = a.find("{d}")) != std::string::npos;)
                a.replace(p, 3, d);
            if (a == "{info}")
                a = tool.info;
        }
        return args;
    }

    Outcome run(const Tool& tool, const std::vector<std::string>& args) const
    {
        return toolrun::runTool(tool.program, expand(tool, args), dir);
    }

    fs::path dir;
};

struct BadInput
{
    const char* what;
    unsigned tools;
    std::vector<std::string> args;
    int status;
    std::string message; // part of stderr, which is one line
};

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
        {"state and preset together", vst3 | aax,
         {"render", "{p}", in, out, "--state", "{d}/keep.state", "--preset", "1"}, 2, "give one of them"},
        {"unknown option", everyTool, {"render", "{p}", in, out, "--program-change"}, 2, "unknown option"},
        // Failures while working: status 1, nothing replaced.
        {"missing input", everyTool, {"render", "{p}", "{d}/none.f32", out}, 1, "cannot read"},
        {"output in a missing folder", everyTool, {"render", "{p}", in, "{d}/none/out.f32"}, 1, "does not exist"},
        {"output is a folder", everyTool, {"render", "{p}", in, "{d}/folder.f32"}, 1, "it is a folder"},
        {"state output in a missing folder", vst3, {"render", "{p}", in, out, "--save-state", "{d}/none/x.state"}, 1,
         "does not exist"},
        {"state output is a folder", vst3, {"render", "{p}", in, out, "--save-state", "{d}/folder.f32"}, 1,
         "it is a folder"},
#if !defined(_WIN32)
        {"state output on a full device", vst3, {"render", "{p}", in, out, "--save-state", "/dev/full"}, 1,
         "No space left on device; " + dir.string() + "/out.f32 not written either"},
        {"editor without a window system", vst3 | vst2, {"edit", "{p}", "--seconds", "0"}, 1, "on Windows"},
#endif
        {"text file as a state", vst3, {"load-state", "{p}", "{d}/text.state"}, 1,
         "it is not a state file of this plug-in"},
        {"text file as a state", aax, {"render", "{p}", in, out, "--state", "{d}/text.state"}, 1,
         "the plug-in refused the state from"},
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
            EXPECT_TRUE(has(o.err, c.message)) << o.err;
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
        Outcome o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/" + name, "--preset", "more DYNAMICS", "--param",
                               "output=0.4", "--param", "DRY MIX=0.25", "--param", "17=0.9"});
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

TEST_F(ToolFamily, ListingsNameWhatTheOptionsTakeAndShowNoNegativeZero)
{
    for (const Tool& tool : tools())
    {
        SCOPED_TRACE(tool.name);
        const Outcome listed = run(tool, {"{info}", "{p}"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        for (const char* part : {"Output", "Dry Mix", "More Dynamics", "DRUMS Acoustic Gate"})
            EXPECT_TRUE(has(listed.out, part)) << part << "\n" << listed.out;
        EXPECT_FALSE(has(listed.out, "-0.0")) << listed.out;
        const Outcome help = run(tool, {"help"});
        EXPECT_EQ(help.status, 0);
        for (const char* part : {"--preset NAME", "NAME|", "without regard to case", ".f32"})
            EXPECT_TRUE(has(help.out, part)) << part << "\n" << help.out;
#if defined(_WIN32)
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
    const Outcome d = run(toolOf(aax), {"describe", "{p}"});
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
TEST_F(ToolFamily, ALinkIsWrittenThroughAndAShortWavIsReported)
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

        o = run(tool, {"render", "{p}", "{d}/short.wav", "{d}/short-out.wav"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(has(o.err, "short.wav is shorter than its header says: 4410 frames declared, 119 present")) << o.err;
        EXPECT_TRUE(has(o.out, "119 frames")) << o.out;
    }
}
#endif

} // namespace
