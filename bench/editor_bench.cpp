// Times the effect's editor: a full frame (the whole 626 x 487 editor drawn, lit and shown), the first
// frame of an editor just opened, a frame after one knob's parameter changes, and the audio side's
// fetchProcessedData for one 512-frame block.
// Each figure is also printed as a ratio to one plain copy of the 626 x 487 RGBA frame, measured in the
// same run.
// Two cases as a user meets them, each reported as the share of one core it takes at 60 frames a
// second (processor time of every thread, the editor's workers included): the editor while the host
// plays (48 kHz stereo in blocks of 512, each block handed over as the effect does, a frame drawn every
// 1/60 s), and a knob dragged with the mouse (one move and one frame every 1/60 s).

#include <benchmark/benchmark.h>

#include "ratioreport.h"
#include "usage.h"

#include <cmath>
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

    explicit Editor(bool settle = true) : client(nemra::makeClient<quiltra::QuiltraClient>(quiltra::makeQuiltraGUI))
    {
        client->resetFromHost(44100.0, 512, 2, 2);
        client->installGraphics(client->createGraphics());
        gui = static_cast<QuiltraGUI*>(client->graphics());
        gui->openUI(nullptr, nullptr, nemra::DAW::Unknown, nemra::GraphicsBackend::automatic);
        window = nemra::mallocNew<nemra::OffscreenWindow>(gui->windowListener, QuiltraGUI::kWidth, QuiltraGUI::kHeight,
                                                          nemra::WindowPixelFormat::BGRA8, 1.0 / 60.0);
        // Let every first draw and animation settle.
        for (int k = 0; settle && k < 120; ++k)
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

// The first frame of an editor just opened: everything drawn, lit and shown from nothing.
void openingFrame(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Editor* e = new Editor(false);
        state.ResumeTiming();
        e->window->frame();
        state.PauseTiming();
        delete e;
        state.ResumeTiming();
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

// 48 kHz blocks of 512 as the effect hands them over: a drum-like input (a decaying noise burst every
// quarter second), its detector level in dB and a gain that follows the bursts.
struct PlayedBlocks
{
    static constexpr int kFrames = 512;
    static constexpr int kBlocks = 96; // about one second, then again from the start
    std::vector<float> input, output, level, gain;

    PlayedBlocks() : input(kFrames * kBlocks), output(input.size()), level(input.size()), gain(input.size())
    {
        uint32_t noise = 1;
        for (size_t i = 0; i < input.size(); ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            const double t = double(i % 12000) / 48000.0;
            const double envelope = std::exp(-t * 30.0);
            const double x = (double(noise >> 8) / double(1u << 24) * 2.0 - 1.0) * envelope;
            gain[i] = float(1.0 + 0.8 * envelope);
            input[i] = float(x);
            output[i] = float(x * gain[i]);
            level[i] = float(20.0 * std::log10(envelope + 1e-5));
        }
    }
    void handOver(QuiltraGUI* gui, int block) const
    {
        const size_t at = size_t(block % kBlocks) * kFrames;
        gui->fetchProcessedData(input.data() + at, output.data() + at, level.data() + at, gain.data() + at, kFrames,
                                48000.0f);
    }
};

void played(benchmark::State& state)
{
    Editor e;
    const PlayedBlocks blocks;
    // 800 frames of audio per 1/60 s: the blocks whose end falls within each frame's time come first.
    int block = 0;
    int64_t framesHanded = 0, framesDue = 0;
    for (auto _ : state)
    {
        framesDue += 800;
        while (framesHanded + PlayedBlocks::kFrames <= framesDue)
        {
            blocks.handOver(e.gui, block++);
            framesHanded += PlayedBlocks::kFrames;
        }
        e.window->frame();
    }
}

void knobDrag(benchmark::State& state)
{
    Editor e;
    // The Gain knob's centre: pressed there, then moved one pixel a frame, down and back up, so the value
    // keeps moving within its range.
    const int x = 217, y = 347;
    e.window->click(x, y);
    e.window->move(x, y);
    int dy = 0, step = 1;
    for (auto _ : state)
    {
        if (dy == 60 || dy == -60)
            step = -step;
        dy += step;
        e.window->move(x, y + dy, nemra::MouseState{true});
        e.window->frame();
    }
    e.window->release(x, y + dy);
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
    bench::printedUsage(argc, argv,
                        "usage: editor_bench [Google Benchmark options below]\n"
                        "The effect's editor: a full frame, a frame after a knob change and a block handed over,\n"
                        "as ratios to one copy of the frame; the editor while playing and a knob drag at 60\n"
                        "frames a second, as a share of one core.\n\n");
    benchmark::RegisterBenchmark("copy_frame_626x487", copyFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("editor_full_frame", fullFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("editor_opening_frame", openingFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("editor_frame_after_knob", knobFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("fetchProcessedData_512", fetchBlock)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("played_48k_512_60fps", played)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
    benchmark::RegisterBenchmark("knob_drag_60fps", knobDrag)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::printRatios(reporter, "copy_frame_626x487",
                       {"copy_frame_626x487", "editor_full_frame", "editor_opening_frame", "editor_frame_after_knob", "fetchProcessedData_512",
                        "played_48k_512_60fps", "knob_drag_60fps"});
    // A frame every 1/60 s: the processor time of one frame against that period.
    std::printf("\n%-30s %14s %16s\n", "at 60 frames a second", "cpu us/frame", "% of a core");
    for (const char* name : {"played_48k_512_60fps", "knob_drag_60fps"})
    {
        const double cpu = reporter.cpuTime(name);
        if (cpu >= 0.0)
            std::printf("%-30s %14.1f %16.2f\n", name, cpu, cpu / (1e6 / 60.0) * 100.0);
    }
    benchmark::Shutdown();
    return 0;
}
