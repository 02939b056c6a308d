// Times the editor's draw pipeline at the effect's editor size: one full 626 x 487 frame (element
// drawing into the maps, pyramids, lighting on the pool, channel order), a redraw of one 60 x 60 area,
// and the compositor alone on one thread, per megapixel. Each figure is also printed as a ratio to
// copying the 626 x 487 RGBA frame once, measured in the same run.

#include <benchmark/benchmark.h>

#include "ratioreport.h"
#include "usage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nemra/core/nogc.h"
#include "nemra/gui/graphics.h"

using namespace nemra;
using vek::box2i;

namespace {

const int kWidth = 626, kHeight = 487;

// A busy surface: panels of differing height with bevels, some metal, some emissive, all specular,
// so that every stage of the lighting runs.
class Panels : public UIElement
{
public:
    using UIElement::UIElement;

    void onDrawPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, BoxArray rects) noexcept override
    {
        for (const box2i& r : rects)
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                {
                    const int cx = x / 48, cy = y / 40, kind = (cx * 5 + cy * 3) % 7;
                    const int ex = x % 48, ey = y % 40;
                    const int edge = ex < ey ? (ex < 8 ? ex : 8) : (ey < 8 ? ey : 8);
                    diffuse(x, y) = RGBA{static_cast<uint8_t>(60 + kind * 25), static_cast<uint8_t>(90 + cx * 7),
                                         static_cast<uint8_t>(140 - cy * 5), static_cast<uint8_t>(kind == 3 ? 200 : 0)};
                    depth(x, y) = L16{static_cast<uint16_t>(20000 + kind * 3000 + edge * 1200)};
                    material(x, y) = RGBA{static_cast<uint8_t>(40 + kind * 30), static_cast<uint8_t>(kind >= 5 ? 255 : 0),
                                          static_cast<uint8_t>(120), 255};
                }
    }
};

struct Editor
{
    Editor()
    {
        gui = mallocNew<GUIGraphics>(kWidth, kHeight, 0u);
        gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::x11);
        gui->windowListener->onResized(kWidth, kHeight);
        panels = mallocNew<Panels>(gui->context, flagPBR);
        gui->appendChild(panels);
        panels->position = box2i{0, 0, kWidth, kHeight};
        frame();
    }
    ~Editor() { destroyAndFree(gui); }

    void frame()
    {
        gui->windowListener->recomputeDirtyAreas();
        gui->windowListener->onDraw(WindowPixelFormat::BGRA8);
    }

    GUIGraphics* gui;
    Panels* panels;
};

void fullFrame(benchmark::State& state)
{
    Editor e;
    for (auto _ : state)
    {
        e.panels->setDirtyWhole();
        e.frame();
        benchmark::DoNotOptimize(e.gui->windowBuffer);
        benchmark::ClobberMemory();
    }
}

void redraw60(benchmark::State& state)
{
    Editor e;
    for (auto _ : state)
    {
        e.panels->setDirty(box2i{280, 200, 340, 260});
        e.frame();
        benchmark::DoNotOptimize(e.gui->windowBuffer);
        benchmark::ClobberMemory();
    }
}

// The compositor on one thread over the whole frame.
void compositorOnly(benchmark::State& state)
{
    Editor e;
    const ImageRef<RGBA> lit = e.gui->litBufferView();
    for (auto _ : state)
    {
        e.gui->compositor->compositeTile(lit, WindowPixelFormat::BGRA8, box2i{0, 0, kWidth, kHeight}, *e.gui->diffuseMap,
                                         *e.gui->materialMap, *e.gui->depthMap, *e.gui->context->skybox);
        benchmark::DoNotOptimize(lit.pixels);
        benchmark::ClobberMemory();
    }
}

// The reference: one copy of the frame.
void copyFrame(benchmark::State& state)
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
    bench::printedUsage(argc, argv, "usage: gui_bench [Google Benchmark options below]\nThe draw pipeline: a full frame, a small redraw and the compositor, against one frame copy.\n\n");
    benchmark::RegisterBenchmark("copy_626x487_rgba", copyFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("full_frame_626x487", fullFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("redraw_60x60", redraw60)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("compositor_626x487_1thread", compositorOnly)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatios(reporter, "copy_626x487_rgba", {"full_frame_626x487", "redraw_60x60", "compositor_626x487_1thread"});
    // The compositor per megapixel, against a copy of a megapixel.
    const double ref = reporter.time("copy_626x487_rgba");
    const double comp = reporter.time("compositor_626x487_1thread");
    if (comp >= 0.0)
    {
        const double megapixels = double(kWidth) * kHeight / 1e6;
        std::printf("%-30s %14.1f %16.2f\n", "compositor_per_megapixel", comp / megapixels, ref > 0.0 ? comp / ref : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
