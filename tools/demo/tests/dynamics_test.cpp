// The demo's table as the dynamics program prints it: each row's figures and its words agree, and the
// output stage's column comes from the render given for it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runtool.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRate = 44100.0;

// Stereo raw float: a hit every 250 ms, 10 ms at amplitude a then b until the next, after 100 ms of quiet.
std::vector<float> hits(float a, float b)
{
    const size_t period = size_t(kRate * 0.25), attack = size_t(kRate * 0.01), start = size_t(kRate * 0.1);
    std::vector<float> x(2 * (start + 8 * period), 0.0f);
    for (size_t i = 0; i < 8 * period; ++i)
        x[2 * (start + i)] = x[2 * (start + i) + 1] = (i % 2 == 0 ? 1.0f : -1.0f) * (i % period < attack ? a : b);
    return x;
}

// The words of each row whose line starts with "  <label> ", split at white space.
std::vector<std::string> row(const std::string& out, const std::string& label)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  " + label + " ", 0) == 0)
        {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string s; words >> s;)
                w.push_back(s);
            return w;
        }
    return {};
}

std::string joinedFrom(const std::vector<std::string>& w, size_t first)
{
    std::string s;
    for (size_t i = first; i < w.size(); ++i)
        s += (i > first ? " " : "") + w[i];
    return s;
}

} // namespace

TEST(DemoTable, TheOutputStagesColumnAndTheWordsFollowTheFigures)
{
    const fs::path dir = fs::current_path() / "demo_table_scratch";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const float stage = 0.8912509f; // -1 dB
    toolrun::writeRaw(dir / "in.f32", hits(0.5f, 0.05f));
    toolrun::writeRaw(dir / "level.f32", hits(0.5f * stage, 0.05f * stage));
    toolrun::writeRaw(dir / "shaped.f32", hits(1.0f * stage, 0.05f * stage));
    const std::string d = dir.string() + "/";
    const toolrun::Outcome o = toolrun::runTool(
        DYNAMICS_TOOL, {d + "in.f32", "Level=" + d + "level.f32", "--unshaped", "Level=" + d + "level.f32",
                        "Shaped=" + d + "shaped.f32", "--unshaped", "Shaped=" + d + "level.f32", "Bare=" + d + "level.f32"},
        dir);
    ASSERT_EQ(o.status, 0) << o.err;

    // label, attack in -> out and change, tail in -> out and change, [stage], peak "dBFS", words.
    const std::vector<std::string> level = row(o.out, "Level"), shaped = row(o.out, "Shaped"), bare = row(o.out, "Bare");
    ASSERT_GE(level.size(), 12u) << o.out;
    EXPECT_EQ(level[4], "-1.0");
    EXPECT_EQ(level[8], "-1.0");
    EXPECT_EQ(level[9], "-1.0"); // the stage
    EXPECT_EQ(joinedFrom(level, 12), "the same shape, 1.0 dB softer overall, all from the output stage") << o.out;
    ASSERT_GE(shaped.size(), 12u) << o.out;
    EXPECT_EQ(shaped[9], "-1.0");
    EXPECT_EQ(joinedFrom(shaped, 12).rfind("louder attacks, tails ", 0), 0u) << o.out;
    // Without a render of its output stage, no stage and no word of one.
    ASSERT_GE(bare.size(), 11u) << o.out;
    EXPECT_EQ(bare[10], "dBFS");
    EXPECT_EQ(joinedFrom(bare, 11), "the same shape, 1.0 dB softer overall") << o.out;
    EXPECT_NE(o.out.find("\nstage: "), std::string::npos) << o.out;

    // An output stage's render for no row, or without its file, is a mistake.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{d + "in.f32", "Level=" + d + "level.f32", "--unshaped", "Other=" + d + "level.f32"},
          std::vector<std::string>{d + "in.f32", "Level=" + d + "level.f32", "--unshaped"}})
    {
        const toolrun::Outcome bad = toolrun::runTool(DYNAMICS_TOOL, args, dir);
        EXPECT_EQ(bad.status, 2) << bad.out << bad.err;
        EXPECT_TRUE(bad.out.empty()) << bad.out;
    }
    fs::remove_all(dir);
}
