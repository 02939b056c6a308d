#pragma once
// The effect with its real editor open in an off-screen window, as a format client would make it:
// createGraphics, installGraphics, openUI (asking for the window kind that no build makes, so it stays
// off-screen on Windows too), then a window of the editor's size driving its listener.

#include <string>
#include <vector>

#include "gui.h"
#include "harness.h"
#include "nemra/core/nogc.h"
#include "nemra/window/offscreen/offscreenwindow.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace quiltra::test {

struct OpenEditor
{
    QuiltraClient* client;
    QuiltraGUI* editor = nullptr;
    nemra::OffscreenWindow* window = nullptr;

    explicit OpenEditor(double rate = 44100.0, bool open = true, bool make = true)
        : client(nemra::makeClient<QuiltraClient>(makeQuiltraGUI))
    {
        client->resetFromHost(rate, 512, 2, 2);
        if (make)
            makeEditor();
        if (open)
            openWindow();
    }
    ~OpenEditor()
    {
        closeWindow();
        nemra::destroyAndFree(client); // and the editor with it
    }
    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    void makeEditor()
    {
        client->installGraphics(client->createGraphics());
        editor = static_cast<QuiltraGUI*>(client->graphics());
    }
    void openWindow()
    {
        editor->openUI(nullptr, nullptr, nemra::DAW::Unknown, nemra::GraphicsBackend::x11); // no build makes one
        window = nemra::mallocNew<nemra::OffscreenWindow>(editor->windowListener, QuiltraGUI::kWidth,
                                                          QuiltraGUI::kHeight, nemra::WindowPixelFormat::BGRA8,
                                                          1.0 / 60.0);
        window->frame();
    }
    void closeWindow()
    {
        if (window != nullptr)
            nemra::destroyAndFree(window);
        window = nullptr;
        if (editor != nullptr)
            editor->closeUI();
    }

    // Renders the channels in blocks of 512 with one editor frame per 1/60 s of audio.
    void play(const Channels& in)
    {
        const size_t n = in[0].size();
        std::vector<float> l(512), r(512);
        const double perTick = 44100.0 / 60.0;
        double next = perTick;
        for (size_t pos = 0; pos < n; pos += 512)
        {
            const int m = static_cast<int>(std::min<size_t>(512, n - pos));
            float* outs[2] = {l.data(), r.data()};
            client->processAudioFromHost(testsupport::channelsAt(in, pos), outs, m, nemra::TimeInfo());
            while (double(pos + m) >= next)
            {
                window->frame();
                next += perTick;
            }
        }
    }

    // What the window shows, as RGBA.
    std::vector<nemra::RGBA> screen() const
    {
        nemra::OwnedImage<nemra::RGBA>* shot = window->screenAsRGBA();
        std::vector<nemra::RGBA> px(shot->buffer(), shot->buffer() + size_t(shot->width()) * shot->height());
        nemra::destroyAndFree(shot);
        return px;
    }
    // Saves what the window shows into the build folder (the working folder of the tests).
    void save(const std::string& name) const
    {
        const std::vector<nemra::RGBA> px = screen();
        stbi_write_png(name.c_str(), QuiltraGUI::kWidth, QuiltraGUI::kHeight, 4, px.data(), QuiltraGUI::kWidth * 4);
    }
};

} // namespace quiltra::test
