// Times the editor's graphics work: regenerating a whole 626 x 487 diffuse (RGBA) and depth (L16)
// pyramid with the editor's filter schedules, and drawing a short label with a warm glyph cache. Each
// figure is also printed as a ratio to copying the 626 x 487 RGBA map once, measured in the same run.

#include <benchmark/benchmark.h>

#include "ratioreport.h"
#include "usage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gfx/resources.h"
#include "nemra/graphics/font.h"
#include "nemra/graphics/mipmap.h"

using namespace nemra;

namespace {

const int kWidth = 626, kHeight = 487;

uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

// Diffuse: level 1 premultiplied by alpha, cubic from level 2 on (maximum level 5: six levels).
void diffusePyramid(benchmark::State& state)
{
    Mipmap<RGBA> m(5, kWidth, kHeight);
    uint32_t seed = 1;
    for (RGBA& p : m.level(0).pixels())
    {
        const uint32_t v = nextRandom(seed);
        p = RGBA{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    for (auto _ : state)
    {
        vek::box2i r{0, 0, kWidth, kHeight};
        for (size_t i = 1; i < m.numLevels(); ++i)
            r = m.generateNextLevel(i == 1 ? MipmapQuality::boxAlphaCovIntoPremul : MipmapQuality::cubic, r, int32_t(i));
        benchmark::DoNotOptimize(m.level(1).buffer());
        benchmark::ClobberMemory();
    }
}

// Depth: box for levels 1 and 2, cubic from level 3 on (maximum level 4: five levels).
void depthPyramid(benchmark::State& state)
{
    Mipmap<L16> m(4, kWidth, kHeight);
    uint32_t seed = 2;
    for (L16& p : m.level(0).pixels())
        p = L16{uint16_t(nextRandom(seed) >> 16)};
    for (auto _ : state)
    {
        vek::box2i r{0, 0, kWidth, kHeight};
        for (size_t i = 1; i < m.numLevels(); ++i)
            r = m.generateNextLevel(i <= 2 ? MipmapQuality::box : MipmapQuality::cubic, r, int32_t(i));
        benchmark::DoNotOptimize(m.level(1).buffer());
        benchmark::ClobberMemory();
    }
}

void label(benchmark::State& state)
{
    Font font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size);
    OwnedImage<RGBA> view(160, 32);
    for (RGBA& p : view.pixels())
        p = RGBA{30, 30, 30, 255};
    const char* text = "Attack 12.5 ms";
    const size_t length = std::strlen(text);
    fillText(view.toRef(), font, text, length, 16.0f, 0.5f, RGBA{230, 230, 230, 255}, 80.0f, 16.0f,
             HorizontalAlignment::center, VerticalAlignment::center); // fills the cache
    for (auto _ : state)
    {
        fillText(view.toRef(), font, text, length, 16.0f, 0.5f, RGBA{230, 230, 230, 255}, 80.0f, 16.0f,
                 HorizontalAlignment::center, VerticalAlignment::center);
        benchmark::DoNotOptimize(view.buffer());
        benchmark::ClobberMemory();
    }
}

// The reference: one copy of the level-0 RGBA map.
void copyMap(benchmark::State& state)
{
    std::vector<RGBA> a(size_t(kWidth) * kHeight, RGBA{1, 2, 3, 4}), b(a.size());
    for (auto _ : state)
    {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(RGBA));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::printedUsage(argc, argv, "usage: graphics_bench [Google Benchmark options below]\nPyramid regeneration and text drawing, against copying the editor's map once.\n\n");
    benchmark::RegisterBenchmark("copy_626x487_rgba", copyMap)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("diffuse_pyramid_626x487", diffusePyramid)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("depth_pyramid_626x487", depthPyramid)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("label_16px", label)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatios(reporter, "copy_626x487_rgba", {"diffuse_pyramid_626x487", "depth_pyramid_626x487", "label_16px"});
    benchmark::Shutdown();
    return 0;
}
