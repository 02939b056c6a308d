// Three threads at once, as in a host: the audio thread processes with the editor installed and feeds
// its displays, the user-interface thread ticks, paints and clicks the editor, and an automation
// thread moves parameters. Runs a fixed amount of work (no timing); ThreadSanitizer checks the sharing.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor.h"
#include "random.h"
#include "planar.h"

namespace quiltra {
namespace {

TEST(QuiltraEditorStress, AudioUIAndAutomationThreadsTogether)
{
    // The editor is made and opened while the other two threads already run, so its widgets add their
    // parameter listeners while the audio and automation threads notify.
    test::OpenEditor e(44100.0, false, false);
    const test::Channels drums = test::drums(44100, 2.0);
    std::atomic<bool> audioDone{false};
    std::atomic<int> audioBlocks{0};

    std::thread audio([&] {
        std::vector<float> l(512), r(512);
        for (int round = 0; round < 3; ++round)
            for (size_t pos = 0; pos + 256 <= drums[0].size(); pos += 256)
            {
                float* outs[2] = {l.data(), r.data()};
                e.client->processAudioFromHost(testsupport::channelsAt(drums, pos), outs, 256, nemra::TimeInfo());
                audioBlocks.fetch_add(1, std::memory_order_relaxed);
            }
        audioDone.store(true);
    });
    std::thread automation([&] {
        testsupport::Lcg lcg(12345);
        for (int k = 0; k < 4000; ++k)
        {
            const uint32_t x = lcg.next();
            const int index = int(x >> 27) % paramCount;
            e.client->setParameterFromHost(index, float((x >> 8) & 0xFFFF) / 65535.0f);
        }
    });
    while (audioBlocks.load() < 20)
        std::this_thread::yield();
    e.makeEditor();
    e.editor->minParallelPixels = 0; // the displays drawn on the pool too, while the audio thread feeds them
    e.openWindow();
    // The user-interface thread: frames, and clicks and drags on the controls and displays.
    int frames = 0;
    while (!audioDone.load() || frames < 60)
    {
        e.window->frame();
        switch (frames % 6)
        {
        case 0: e.window->click(217, 347); break;               // gain knob
        case 1: e.window->move(217, 360, nemra::MouseState{true}); break;
        case 2: e.window->release(217, 360); break;
        case 3: e.window->click(80, 110); e.window->release(80, 110); break;     // input waveform zoom
        case 4: e.window->click(345, 294); e.window->release(345, 294); break;   // saturation switch
        default: e.window->wheel(300, 150, 0, (frames / 6) % 2 ? 1 : -1); break; // gain display
        }
        ++frames;
    }
    audio.join();
    automation.join();
    for (int k = 0; k < 10; ++k)
        e.window->frame();
    EXPECT_GT(audioBlocks.load(), 0);
    EXPECT_GT(e.window->paintCount(), 0);
}

} // namespace
} // namespace quiltra
