// The command-line host as a user meets it: the built vst3host run as its own process with ordinary
// mistakes, checking its exit status, its message, and that no file that was there changed.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host.h"
#include "hosttool.h"
#include "planar.h"
#include "runtool.h"

namespace fs = std::filesystem;

namespace vh {
namespace {

using testsupport::allFinite;
using testsupport::Planar;
using testsupport::sameBits;

using toolrun::Outcome;
using toolrun::slurp;
using toolrun::listing;
using toolrun::readRaw;
using toolrun::spit;
using toolrun::writeRaw;

// Runs the built command-line host as a separate process inside a scratch folder of its own, with
// ordinary user mistakes, full disks and files of every output type, and checks the exit status,
// the text on stderr or stdout, and that files already there keep their bytes. The ToolTest
// fixture rebuilds the folder before each test and fills it with sample inputs, sentinel outputs
// and malformed state files. Arguments are written with {b} and {d} placeholders and must go
// through expand before runTool sees them. Some tests also read the results back with the tool's
// own AudioReader, or render through the library directly to compare bits. This wrapper only adds
// the tool's path; fileSizeLimit, when given, is a byte count past which the child's writes are
// meant to fail.
Outcome runTool(const std::vector<std::string>& args, const fs::path& dir, long fileSizeLimit = -1)
{
    return toolrun::runTool(VST3HOST_TOOL, args, dir, fileSizeLimit);
}

// Two channels and a fixed seed of 777 unless told otherwise, so every test starts from the same
// generated bursts.
std::vector<float> bursts(size_t frames, int channels = 2) { return toolrun::bursts(frames, channels, 777); }

class ToolTest : public ::testing::Test
{
protected:
    // Each test gets a folder named after itself, and remove_all clears leftovers from an earlier
    // run so they cannot show up in the listing comparisons.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::current_path() / "vst3host_tool_scratch" / info->name();
        fs::remove_all(dir);
        // A directory whose name looks like a raw audio file, so the listing holds a folder as
        // well as files.
        fs::create_directories(dir / "folder.f32");
        // 30000 stereo frames of 4-byte floats are 30000 × 2 × 4 = 240000 bytes, which the
        // full-disk test relies on.
        writeRaw(dir / "in.f32", bursts(30000));
        // Only 1000 frames, short enough for the latency at a high rate to exceed the whole file.
        writeRaw(dir / "tiny.f32", bursts(1000));
        // Sentinel contents compared after each failing run to prove the tool left the earlier
        // output alone.
        spit(dir / "out.f32", "an earlier render that must survive");
        spit(dir / "keep.state", "an earlier state that must survive");
        spit(dir / "empty.state", "");
        // (2u << 20) + 1 = 2097153 bytes, one byte more than 2 MiB, for the case that expects
        // "more than the limit".
        spit(dir / "big.state", std::string((2u << 20) + 1, '\0'));
        // The explicit length of 26 keeps the leading zero bytes; the plain C-string constructor
        // would stop at the first NUL and give an empty string.
        spit(dir / "magic.state", std::string("\0\0not a state chunk at all", 26));
        // The explicit length of 6 keeps the embedded zero byte; the load case for this file
        // expects the message "format number is 1".
        spit(dir / "format1.state", std::string("\1\0\x0B\x20\xBA\x92", 6));
        spit(dir / "text.state", "gain=0.5\nmix=1\n");
        // A single zero byte, for the case that expects "too few".
        spit(dir / "short.state", std::string(1, '\0'));
    }

    // {b} the bundle, {d} the scratch folder.
    std::vector<std::string> expand(std::vector<std::string> args) const
    {
        const std::string d = dir.string();
        for (std::string& a : args)
        {
            // The find is repeated because a placeholder may occur more than once in one argument;
            // 3 is the length of "{b}" and of "{d}".
            for (size_t p; (p = a.find("{b}")) != std::string::npos;)
                a.replace(p, 3, QUILTRA_VST3_BUNDLE);
            for (size_t p; (p = a.find("{d}")) != std::string::npos;)
                a.replace(p, 3, d);
        }
        return args;
    }

    // Set in SetUp and used by expand and by every test for its paths.
    fs::path dir;
};

// One row of the refusal table. In that table, usage and option errors expect status 2, and
// problems found in files, folders or the bundle expect status 1.
struct BadInput
{
    const char* what;
    std::vector<std::string> args;
    int status;
    // Matched with find, so any part of the message will do.
    const char* message; // part of stderr
};

TEST_F(ToolTest, BadInputsAreRefusedWithTheirReasonAndChangeNothing)
{
    // Still holding the {d} placeholder; expand resolves it for each case.
    const std::string in = "{d}/in.f32", out = "{d}/out.f32";
    // The last row, kept off Windows, writes to /dev/full, where every write fails with the
    // system's "No space left on device" text.
    const std::vector<BadInput> cases = {
        {"no arguments", {}, 2, "usage:"},
        {"unknown command", {"play", "{b}"}, 2, "unknown command \"play\""},
        {"missing output", {"render", "{b}", in}, 2, "usage: vst3host render"},
        {"unknown option", {"render", "{b}", in, out, "--nope"}, 2, "unknown option --nope"},
        {"missing value", {"render", "{b}", in, out, "--block"}, 2, "--block needs a value"},
        {"option twice", {"render", "{b}", in, out, "--block", "64", "--block", "32"}, 2, "--block is given twice"},
        {"block 0", {"render", "{b}", in, out, "--block", "0"}, 2, "--block: \"0\" is not a whole number from 1 to 16384"},
        {"negative block", {"render", "{b}", in, out, "--block", "-5"}, 2, "from 1 to 16384"},
        {"huge block", {"render", "{b}", in, out, "--block", "100000000"}, 2, "from 1 to 16384"},
        {"block with text", {"render", "{b}", in, out, "--block", "12k"}, 2, "from 1 to 16384"},
        {"three raw channels", {"render", "{b}", in, out, "--channels", "3"}, 2, "--channels"},
        {"rate of zero", {"render", "{b}", in, out, "--rate", "0"}, 2, "--rate"},
        {"decimal comma", {"render", "{b}", in, out, "--param", "3=0,5"}, 2, "point as the decimal mark"},
        {"state is a folder", {"render", "{b}", in, out, "--state", "{d}"}, 1, "it is a folder"},
        {"empty state", {"render", "{b}", in, out, "--state", "{d}/empty.state"}, 1, "is empty"},
        {"state too large", {"render", "{b}", in, out, "--state", "{d}/big.state"}, 1, "more than the limit"},
        {"state of another kind", {"render", "{b}", in, out, "--state", "{d}/magic.state"}, 1,
         "it is not a state file of this plug-in"},
        {"load an empty state", {"load-state", "{b}", "{d}/empty.state"}, 1, "is empty"},
        {"load a folder", {"load-state", "{b}", "{d}"}, 1, "it is a folder"},
        {"load a newer format", {"load-state", "{b}", "{d}/format1.state"}, 1, "format number is 1"},
        {"load a cut state", {"load-state", "{b}", "{d}/short.state"}, 1, "too few"},
        {"save into a missing folder", {"save-state", "{b}", "{d}/none/x.state"}, 1, "does not exist"},
        {"save with a parameter it lacks", {"save-state", "{b}", "{d}/keep.state", "--param", "57=1"}, 2,
         "no parameter \"57\""},
        {"load a text file", {"load-state", "{b}", "{d}/text.state"}, 1, "it is not a state file of this plug-in"},
        {"missing bundle", {"info", "{d}/none.vst3"}, 1, "none.vst3"},
#if !defined(_WIN32)
        {"save onto a full device", {"save-state", "{b}", "/dev/full"}, 1, "No space left on device"},
#endif
    };
    // Taken once before the loop, so every case is compared with the untouched folder; a stray
    // file left by one case also fails the cases after it.
    const std::vector<std::string> before = listing(dir);
    const std::string outBefore = slurp(dir / "out.f32"), stateBefore = slurp(dir / "keep.state");
    for (const BadInput& c : cases)
    {
        SCOPED_TRACE(c.what);
        Outcome o = runTool(expand(c.args), dir);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // For the no-arguments case the expected count is the actual count, so the usage text may
        // run over several lines; every other case must print exactly one line.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), c.args.empty() ? std::count(o.err.begin(), o.err.end(), '\n') : 1)
            << "one line: " << o.err;
        EXPECT_EQ(slurp(dir / "out.f32"), outBefore);
        EXPECT_EQ(slurp(dir / "keep.state"), stateBefore);
        // An unchanged listing shows that no partial or temporary file was left behind next to the
        // real ones.
        EXPECT_EQ(listing(dir), before);
    }
}

#if !defined(_WIN32)
TEST_F(ToolTest, AFullDiskLeavesTheEarlierRenderInPlace)
{
    // Both snapshots are taken before either run, so the second run is checked against the state
    // SetUp left.
    const std::string outBefore = slurp(dir / "out.f32");
    const std::vector<std::string> before = listing(dir);
    // 64 KiB may be written; the render needs 240 KB.
    Outcome o = runTool(expand({"render", "{b}", "{d}/in.f32", "{d}/out.f32"}), dir, 65536);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("cannot write"), std::string::npos) << o.err;
    EXPECT_EQ(slurp(dir / "out.f32"), outBefore);
    // The listing shows that the refused render left no partial or temporary file behind.
    EXPECT_EQ(listing(dir), before);
    // Only 16 bytes may be written, so the state cannot be saved; keep.state must still hold its
    // sentinel text afterwards.
    o = runTool(expand({"save-state", "{b}", "{d}/keep.state"}), dir, 16);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(slurp(dir / "keep.state"), "an earlier state that must survive");
    EXPECT_EQ(listing(dir), before);
}

TEST_F(ToolTest, MoreThanTwoChannelsAreRefusedAsSuch)
{
    // The writer must be opened, written and committed in that order, each step asserted so a
    // failure prints the writer's own error.
    hosttool::AudioWriter w;
    std::string error;
    ASSERT_TRUE(w.open((dir / "three.wav").string(), 3, 44100.0, error)) << error;
    std::vector<float> frames = bursts(1000, 3);
    ASSERT_TRUE(w.write(frames.data(), 1000, error));
    ASSERT_TRUE(w.commit(error));
    Outcome o = runTool(expand({"render", "{b}", "{d}/three.wav", "{d}/out.f32"}), dir);
    EXPECT_EQ(o.status, 1);
    // The whole of stderr is compared, path and trailing newline included, so the message must be
    // exactly one line.
    EXPECT_EQ(o.err, (dir / "three.wav").string() + " has 3 channels; the plug-in takes mono or stereo\n");
    EXPECT_EQ(slurp(dir / "out.f32"), "an earlier render that must survive");
}

TEST_F(ToolTest, TheOutputTypeFollowsTheExtension)
{
    // Keys are extensions and values the first four bytes each file must start with; "AIF" in
    // capitals checks that the extension is matched without regard to case.
    const std::map<std::string, std::string> magic = {{"wav", "RIFF"}, {"flac", "fLaC"}, {"aiff", "FORM"}, {"AIF", "FORM"}};
    for (const auto& [ext, head] : magic)
    {
        // Each pass writes a different file, so all of them are still there for the checks that
        // follow.
        Outcome o = runTool(expand({"render", "{b}", "{d}/in.f32", "{d}/out." + ext, "--preset", "1"}), dir);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(slurp(dir / ("out." + ext)).substr(0, 4), head) << ext;
        hosttool::AudioReader r;
        std::string error;
        ASSERT_TRUE(r.open((dir / ("out." + ext)).string(), error)) << error;
        // The encoded files keep the input's length of 30000 frames.
        EXPECT_EQ(r.frames(), 30000);
        EXPECT_EQ(r.channels(), 2);
    }
    // The float WAV holds exactly what the raw file holds.
    runTool(expand({"render", "{b}", "{d}/in.f32", "{d}/out.f32", "--preset", "1"}), dir);
    hosttool::AudioReader r;
    std::string error;
    ASSERT_TRUE(r.open((dir / "out.wav").string(), error)) << error;
    // 60000 floats are 30000 frames × 2 channels, read back interleaved as the raw file stores
    // them.
    std::vector<float> wav(60000);
    ASSERT_EQ(r.read(wav.data(), 30000, error), 30000);
    EXPECT_EQ(wav, readRaw(dir / "out.f32"));
}
#endif

TEST_F(ToolTest, TheOutputLinesUpWithTheInputUnlessTheRawStreamIsAsked)
{
    // The preset named "More Dynamics" and the index 1 used for the raw render pick the same
    // preset, which is what lets the two files be compared.
    Outcome aligned = runTool(expand({"render", "{b}", "{d}/in.f32", "{d}/aligned.f32", "--preset", "More Dynamics",
                                      "--block", "1000", "--max-block", "256"}),
                              dir);
    ASSERT_EQ(aligned.status, 0) << aligned.err;
    // "block 256" on stdout shows that the requested block of 1000 was cut down to the --max-block
    // value.
    EXPECT_NE(aligned.out.find("block 256"), std::string::npos) << aligned.out;
    EXPECT_NE(aligned.out.find("compensated"), std::string::npos) << aligned.out;
    Outcome raw = runTool(expand({"render", "{b}", "{d}/in.f32", "{d}/raw.f32", "--preset", "1", "--raw"}), dir);
    ASSERT_EQ(raw.status, 0) << raw.err;

    // The raw stream is what a host that does not compensate gets: the library's render of the file.
    Module module(QUILTRA_VST3_BUNDLE);
    ASSERT_NE(module.factory(), nullptr) << module.error();
    std::vector<float> input = readRaw(dir / "in.f32");
    // Turns the interleaved file into planar channels: the sample of frame i on channel c sits at
    // i × 2 + c.
    Planar planar(2, std::vector<float>(30000));
    for (size_t i = 0; i < 30000; ++i)
        for (size_t c = 0; c < 2; ++c)
            planar[c][i] = input[i * 2 + c];
    // Only the preset differs from the default options, matching the "--preset 1" given to the raw
    // render.
    RenderOptions options;
    options.preset = 1;
    RenderResult direct = render(module.factory(), planar, options);
    ASSERT_TRUE(direct.ok) << direct.error;
    // A zero latency would make the alignment check below compare the stream with itself and prove
    // nothing.
    ASSERT_GT(direct.latency, 0u);
    const size_t latency = direct.latency;
    std::vector<float> rawOut = readRaw(dir / "raw.f32"), alignedOut = readRaw(dir / "aligned.f32");
    ASSERT_EQ(rawOut.size(), input.size());
    ASSERT_EQ(alignedOut.size(), input.size());
    Planar rawPlanar(2, std::vector<float>(30000));
    for (size_t i = 0; i < 30000; ++i)
        for (size_t c = 0; c < 2; ++c)
            rawPlanar[c][i] = rawOut[i * 2 + c];
    // Only the left channel is compared, and the last latency frames of the aligned output are
    // left out because they have no counterpart in the raw stream.
    EXPECT_TRUE(sameBits(rawPlanar, direct.output));
    // Aligned: the same stream moved earlier by the latency (the block size does not matter).
    for (size_t i = 0; i + latency < 30000; ++i)
        ASSERT_EQ(alignedOut[i * 2], rawOut[(i + latency) * 2]) << i;
}

TEST_F(ToolTest, ALatencyLongerThanTheFileIsReported)
{
    // At 192 kHz the latency is longer than tiny.f32's 1000 frames (the host tests below already
    // measure 1256 samples at 96 kHz), so this render succeeds but with a warning.
    Outcome o = runTool(expand({"render", "{b}", "{d}/tiny.f32", "{d}/tinyout.f32", "--rate", "192000"}), dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("is not shorter than"), std::string::npos) << o.err;
    // Despite the warning, the output is as long as the input.
    EXPECT_EQ(fs::file_size(dir / "tinyout.f32"), fs::file_size(dir / "tiny.f32"));
}

TEST_F(ToolTest, StatesRoundTripAndHelpListsTheOptions)
{
    // Preset 3 and parameter 16 set to 0.25 are saved, and load-state must print both back.
    Outcome saved = runTool(expand({"save-state", "{b}", "{d}/keep.state", "--preset", "3", "--param", "16=0.25"}), dir);
    ASSERT_EQ(saved.status, 0) << saved.err;
    Outcome loaded = runTool(expand({"load-state", "{b}", "{d}/keep.state"}), dir);
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("DRUMS Acoustic Gate"), std::string::npos) << loaded.out;
    // The value is printed with six decimals, so 0.25 appears as "0.250000".
    EXPECT_NE(loaded.out.find("0.250000"), std::string::npos) << loaded.out;
    // help needs neither the bundle nor the scratch folder, so its arguments are not expanded.
    Outcome help = runTool({"help"}, dir);
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--preset", "--param", "--block", "--max-block", "--state", "--save-state", "--raw",
                               "--channels", "--rate", ".f32"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

} // namespace
} // namespace vh
