// Times the effect's editor: a full frame (the whole 626 x 487 editor drawn, lit and shown), a frame
// after one knob's parameter changes, and the audio side's fetchProcessedData for one 512-frame block.
// Each figure is also printed as a ratio to one plain copy of the 626 x 487 RGBA frame, measured in the
// same run.

#include <benchmark/benchmark.h>

#include "ratioreport.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gui.h"
#include "main.h"
#include "nemra/core/nogc.h"
#include "nemra/window/offscreen/offscreenwindow.h"

namespace {

using quiltra::QuiltraGUI;

struct Editor
{
    quiltra::QuiltraClient* client;
    QuiltraGUI* gui;
    nemra::OffscreenWindow* window;

    Editor() : client(nemra::makeClient<quiltra::QuiltraClient>(quiltra::makeQuiltraGUI))
    {
        client->resetFromHost(44100.0, 512, 2, 2);
        client->installGraphics(client->createGraphics());
        gui = static_cast<QuiltraGUI*>(client->graphics());
        gui->openUI(nullptr, nullptr, nemra::DAW::Unknown, nemra::GraphicsBackend::automatic);
        window = nemra::mallocNew<nemra::OffscreenWindow>(gui->windowListener, QuiltraGUI::kWidth, QuiltraGUI::kHeight,
                                                          nemra::WindowPixelFormat::BGRA8, 1.0 / 60.0);
        // Let every first draw and animation settle.
        for (int k = 0; k < 120; ++k)
            window->frame();
    }
    ~Editor()
    {
        nemra::destroyAndFree(window);
        gui->closeUI();
        nemra::destroyAndFree(client);
    }
};

void copyFrame(benchmark::State& state)
{
    std::vector<uint32_t> a(size_t(QuiltraGUI::kWidth) * QuiltraGUI::kHeight, 0x11223344u), b(a.size());
    for (auto _ : state)
    {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

void fullFrame(benchmark::State& state)
{
    Editor e;
    for (auto _ : state)
    {
        e.gui->setDirtyWhole();
        e.window->frame();
    }
}

void knobFrame(benchmark::State& state)
{
    Editor e;
    nemra::Parameter* gain = e.client->param(quiltra::paramGain);
    int k = 0;
    for (auto _ : state)
    {
        gain->setFromHost((k++ & 1) ? 0.3 : 0.7);
        e.window->frame();
    }
}

void fetchBlock(benchmark::State& state)
{
    Editor e;
    std::vector<float> input(512), output(512), level(512, -20.0f), gainValues(512, 1.0f);
    for (int i = 0; i < 512; ++i)
        input[size_t(i)] = output[size_t(i)] = float(i % 64) / 64.0f - 0.5f;
    int k = 0;
    for (auto _ : state)
    {
        e.gui->fetchProcessedData(input.data(), output.data(), level.data(), gainValues.data(), 512, 44100.0f);
        // The editor reads as it would on screen, so the FIFOs keep moving.
        if ((++k & 7) == 0)
        {
            state.PauseTiming();
            e.window->tick();
            state.ResumeTiming();
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("copy_frame_626x487", copyFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("editor_full_frame", fullFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("editor_frame_after_knob", knobFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("fetchProcessedData_512", fetchBlock)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatios(reporter, "copy_frame_626x487",
                       {"copy_frame_626x487", "editor_full_frame", "editor_frame_after_knob", "fetchProcessedData_512"});
    benchmark::Shutdown();
    return 0;
}
