// Renders an audio file through the effect with its editor open, ticking and painting the editor at
// 60 frames per second of audio through an off-screen window, and saves what the window shows as PNG
// (printing nothing unless it fails).
//
// Usage: quiltra_editorshot <audio file> <picture.png> [--preset NAME] [--saturation] [--edit-amount]
//   --saturation   clicks the Saturation switch on halfway through
//   --edit-amount  drags the Amount knob near the end, so its value hint shows in the picture

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosttool.h"
#include "gui.h"
#include "guilayout.h"
#include "main.h"
#include "nemra/client/preset.h"
#include "nemra/core/nogc.h"
#include "nemra/window/offscreen/offscreenwindow.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <audio file> <picture.png> [--preset NAME] [--saturation] [--edit-amount]\n",
                     argv[0]);
        return 2;
    }
    const std::string inPath = argv[1], outPath = argv[2];
    std::string preset = "Default";
    bool saturation = false, editAmount = false;
    for (int i = 3; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--preset") && i + 1 < argc)
            preset = argv[++i];
        else if (!std::strcmp(argv[i], "--saturation"))
            saturation = true;
        else if (!std::strcmp(argv[i], "--edit-amount"))
            editAmount = true;
        else
        {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    // The whole file, planar, both channels (a mono file plays on both).
    hosttool::AudioReader reader;
    std::string error;
    if (!reader.open(inPath, error) || reader.channels() < 1)
    {
        std::fprintf(stderr, "cannot read %s: %s\n", inPath.c_str(), error.c_str());
        return 1;
    }
    const int fileChannels = reader.channels();
    const double sampleRate = reader.sampleRate();
    std::vector<std::vector<float>> channels(2);
    std::vector<float> block(size_t(4096) * size_t(fileChannels));
    for (;;)
    {
        const int64_t got = reader.read(block.data(), 4096, error);
        if (got < 0)
        {
            std::fprintf(stderr, "cannot read %s: %s\n", inPath.c_str(), error.c_str());
            return 1;
        }
        if (got == 0)
            break;
        for (int64_t i = 0; i < got; ++i)
        {
            channels[0].push_back(block[size_t(i) * fileChannels]);
            channels[1].push_back(block[size_t(i) * fileChannels + (fileChannels > 1 ? 1 : 0)]);
        }
    }

    auto* client = nemra::makeClient<quiltra::QuiltraClient>(quiltra::makeQuiltraGUI);
    nemra::PresetBank* bank = client->bank();
    int presetIndex = -1;
    for (int i = 0; i < bank->presetCount(); ++i)
        if (preset == bank->presetAt(i)->name())
            presetIndex = i;
    if (presetIndex < 0)
    {
        std::fprintf(stderr, "no preset named \"%s\"\n", preset.c_str());
        nemra::destroyAndFree(client);
        return 1;
    }
    bank->applyPreset(presetIndex);
    client->resetFromHost(sampleRate, 512, 2, 2);

    // The editor, as a format client makes it, in an off-screen window of its size.
    client->installGraphics(client->createGraphics());
    auto* editor = static_cast<quiltra::QuiltraGUI*>(client->graphics());
    editor->openUI(nullptr, nullptr, nemra::DAW::Unknown, nemra::GraphicsBackend::automatic);
    int w = 0, h = 0;
    editor->getGUISize(&w, &h);
    auto* window = nemra::mallocNew<nemra::OffscreenWindow>(editor->windowListener, w, h,
                                                            nemra::WindowPixelFormat::BGRA8, 1.0 / 60.0);
    window->frame();

    const size_t length = channels[0].size();
    std::vector<float> outL(length), outR(length);
    const double framesPerTick = sampleRate / 60.0;
    double nextTick = framesPerTick;
    const size_t halfway = length / 2, nearEnd = length > 44100 ? length - 44100 / 2 : length * 3 / 4;
    bool clicked = false, dragging = false;
    const float amountX = quiltra::layout::kAmountKnob.centerX(), amountY = quiltra::layout::kAmountKnob.centerY();
    for (size_t pos = 0; pos < length; pos += 512)
    {
        const int n = static_cast<int>(std::min<size_t>(512, length - pos));
        float* in[2] = {channels[0].data() + pos, channels[1].data() + pos};
        float* out[2] = {outL.data() + pos, outR.data() + pos};
        client->processAudioFromHost(in, out, n, nemra::TimeInfo{});
        while (static_cast<double>(pos + n) >= nextTick)
        {
            window->frame();
            nextTick += framesPerTick;
        }
        if (saturation && !clicked && pos >= halfway)
        {
            const auto& r = quiltra::layout::kSaturationSwitch;
            window->click(int(r.centerX()), int(r.centerY()));
            window->release(int(r.centerX()), int(r.centerY()));
            clicked = true;
        }
        if (editAmount && !dragging && pos >= nearEnd)
        {
            // Press on the knob and pull it down a little; the hint stays while the button is held.
            window->move(int(amountX), int(amountY));
            window->click(int(amountX), int(amountY));
            for (int k = 1; k <= 6; ++k)
                window->move(int(amountX), int(amountY) + 2 * k, nemra::MouseState{true});
            dragging = true;
        }
    }
    // A few more frames so the last blocks and the hint are shown, as they would be on screen.
    for (int k = 0; k < 4; ++k)
        window->frame();

    nemra::OwnedImage<nemra::RGBA>* shot = window->screenAsRGBA();
    const bool ok = stbi_write_png(outPath.c_str(), shot->width(), shot->height(), 4, shot->buffer(), shot->width() * 4);
    nemra::destroyAndFree(shot);
    if (dragging)
        window->release(int(amountX), int(amountY) + 12);
    nemra::destroyAndFree(window);
    editor->closeUI();
    nemra::destroyAndFree(client); // ends the editor too
    if (!ok)
    {
        std::fprintf(stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}
