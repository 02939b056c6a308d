// The demo's editor pictures show what the demo says of them: in the gain display, a red line where the
// applied gain moves the level (DRUMS Acoustic Gate) and none where the effect applies no gain (Default,
// whose Gain is 0 dB).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "guilayout.h"
#include "runtool.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace fs = std::filesystem;

namespace {

// Pixels of the gain display that are of the red line: far redder than the display's paper, the grid
// and the faint glow under the line.
int redPixels(const fs::path& png)
{
    int w = 0, h = 0, n = 0;
    unsigned char* p = stbi_load(png.string().c_str(), &w, &h, &n, 4);
    if (p == nullptr)
        return -1;
    const auto& r = quiltra::layout::kGainDisplay;
    int red = 0;
    for (int y = r.y0; y < r.y1 && y < h; ++y)
        for (int x = r.x0; x < r.x1 && x < w; ++x)
        {
            const unsigned char* c = p + 4 * (size_t(y) * size_t(w) + size_t(x));
            red += c[0] > c[1] + 80 && c[0] > c[2] + 80 ? 1 : 0;
        }
    stbi_image_free(p);
    return red;
}

} // namespace

TEST(DemoPictures, TheRedLineShowsOnlyWhereTheEffectAppliesAGain)
{
    const fs::path dir = fs::current_path() / "demo_pictures_scratch";
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Case
    {
        std::vector<std::string> options;
        bool red;
    };
    const Case cases[] = {
        {{}, false},
        {{"--preset", "DRUMS Acoustic Gate", "--saturation", "--edit-amount"}, true},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {DRUMLOOP_WAV, (dir / "shot.png").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const toolrun::Outcome o = toolrun::runTool(EDITORSHOT_TOOL, args, dir);
        ASSERT_EQ(o.status, 0) << o.err;
        const int red = redPixels(dir / "shot.png");
        ASSERT_GE(red, 0);
        if (c.red)
            EXPECT_GT(red, 100) << args.size();
        else
            EXPECT_EQ(red, 0);
    }
    fs::remove_all(dir);
}
