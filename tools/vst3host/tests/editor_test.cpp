// The editor as a host shows it: the view attached to a window of the host's own, driven with real
// window messages (under wine with a virtual X server for the Windows build), edits reaching the
// host's component handler. Builds without a window back-end refuse every window type.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blocks.h"
#include "editorwindow.h"
#include "host.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vh {
namespace {

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Module>(QUILTRA_VST3_BUNDLE);
        ASSERT_NE(module->factory(), nullptr) << module->error();
        plugin = std::make_unique<Instance>(module->factory());
        ASSERT_TRUE(plugin->valid());
        ASSERT_EQ(plugin->initialize(), result::ok);
    }
    void TearDown() override
    {
        if (plugin)
        {
            EXPECT_TRUE(plugin->teardown());
        }
        plugin.reset();
        module.reset();
    }

    double gain() { return plugin->controller->vtbl->getParamNormalized(plugin->controller, 0); }

    std::unique_ptr<Module> module;
    std::unique_ptr<Instance> plugin;
};

#ifdef _WIN32

// The Gain knob's centre in the editor.
constexpr int knobX = 217, knobY = 347;

bool uniform(const std::vector<uint8_t>& rgba)
{
    for (size_t i = 4; i < rgba.size(); ++i)
        if (rgba[i] != rgba[i % 4])
            return false;
    return true;
}

TEST_F(EditorTest, OpensInTheHostWindowAndADragReachesTheHost)
{
    EditorWindow window(*plugin);
    ASSERT_TRUE(window.open()) << window.error();
    EXPECT_EQ(window.width(), 626);
    EXPECT_EQ(window.height(), 487);
    HWND editor = static_cast<HWND>(window.editorWindow());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetParent(editor), static_cast<HWND>(window.hostWindow()));
    RECT client;
    GetClientRect(editor, &client);
    EXPECT_EQ(client.right, 626);
    EXPECT_EQ(client.bottom, 487);
    window.pump(300);

    const double before = gain();
    plugin->handler.takeEdits();
    window.mouse(WM_MOUSEMOVE, knobX, knobY, 0);
    window.mouse(WM_LBUTTONDOWN, knobX, knobY, MK_LBUTTON);
    for (int i = 1; i <= 8; ++i)
        window.mouse(WM_MOUSEMOVE, knobX, knobY - 5 * i, MK_LBUTTON);
    window.mouse(WM_LBUTTONUP, knobX, knobY - 40, 0);
    const double after = gain();
    EXPECT_GT(after, before);

    // begin, one or more performs with rising values, end; all for Gain (id 0).
    const auto edits = plugin->handler.takeEdits();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, 'b');
    EXPECT_EQ(edits.back().kind, 'e');
    double last = before;
    for (size_t i = 0; i < edits.size(); ++i)
    {
        EXPECT_EQ(edits[i].id, 0u) << i;
        if (i > 0 && i + 1 < edits.size())
        {
            EXPECT_EQ(edits[i].kind, 'p') << i;
            EXPECT_GE(edits[i].value, last) << i;
            last = edits[i].value;
        }
    }
    EXPECT_NEAR(last, after, 1e-6); // the host hears the float value widened

    // What the host window shows: the editor, not an empty window.
    window.pump(300);
    const std::vector<uint8_t> shot = window.capture();
    ASSERT_EQ(shot.size(), size_t(626) * 487 * 4);
    EXPECT_FALSE(uniform(shot));
    std::string error;
    EXPECT_TRUE(writePng(std::string(QUILTRA_PICTURES) + "/vst3-editor-in-host-window.png", shot, 626, 487, error))
        << error;

    // Closing and opening the window again shows the same editor (the Gain value it was left at).
    ASSERT_TRUE(window.reattach());
    ASSERT_NE(window.editorWindow(), nullptr);
    window.pump(200);
    EXPECT_DOUBLE_EQ(gain(), after);
}

TEST_F(EditorTest, AWindowWithoutAParentWorks)
{
    EditorWindow window(*plugin, false);
    ASSERT_TRUE(window.open()) << window.error();
    HWND editor = static_cast<HWND>(window.editorWindow());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetAncestor(editor, GA_ROOT), editor);
    window.pump(200);
    // An unhandled key comes back to no one (the window is its own root).
    SendMessageW(editor, WM_KEYDOWN, VK_F3, 0);
    window.pump(50);
}

TEST_F(EditorTest, HostsReleasingTheViewWhileAttachedCloseTheWindow)
{
    auto* view = static_cast<PlugView*>(plugin->controller->vtbl->createView(plugin->controller, "editor"));
    ASSERT_NE(view, nullptr);
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_EQ(view->vtbl->attached(view, host, "HWND"), result::ok);
    HWND editor = FindWindowExW(host, nullptr, nullptr, nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(view->vtbl->release(view), 0u);
    EXPECT_FALSE(IsWindow(editor));
    DestroyWindow(host);
}

// A host that opens a second view before removing the first: the editor's window moves into the
// second host window, and removing either view closes only the window that view opened.
TEST_F(EditorTest, TwoViewsAttachedAtOnce)
{
    for (bool firstRemovedFirst : {true, false})
    {
        SCOPED_TRACE(firstRemovedFirst);
        PlugView* views[2];
        HWND hosts[2];
        for (int i = 0; i < 2; ++i)
        {
            views[i] = static_cast<PlugView*>(plugin->controller->vtbl->createView(plugin->controller, "editor"));
            ASSERT_NE(views[i], nullptr);
            hosts[i] = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        }
        ASSERT_EQ(views[0]->vtbl->attached(views[0], hosts[0], "HWND"), result::ok);
        HWND firstEditor = FindWindowExW(hosts[0], nullptr, nullptr, nullptr);
        ASSERT_NE(firstEditor, nullptr);
        ASSERT_EQ(views[1]->vtbl->attached(views[1], hosts[1], "HWND"), result::ok);
        HWND editor = FindWindowExW(hosts[1], nullptr, nullptr, nullptr);
        ASSERT_NE(editor, nullptr);
        EXPECT_FALSE(IsWindow(firstEditor)); // one editor window: it moved
        EXPECT_EQ(FindWindowExW(hosts[0], nullptr, nullptr, nullptr), nullptr);

        if (firstRemovedFirst)
        {
            EXPECT_EQ(views[0]->vtbl->removed(views[0]), result::ok);
            EXPECT_TRUE(IsWindow(editor));
            EXPECT_EQ(GetParent(editor), hosts[1]);
            EXPECT_EQ(views[1]->vtbl->removed(views[1]), result::ok);
        }
        else
        {
            EXPECT_EQ(views[1]->vtbl->removed(views[1]), result::ok);
            EXPECT_FALSE(IsWindow(editor));
            EXPECT_EQ(views[0]->vtbl->removed(views[0]), result::ok);
        }
        EXPECT_FALSE(IsWindow(editor));
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_EQ(views[i]->vtbl->release(views[i]), 0u);
            DestroyWindow(hosts[i]);
        }
    }
}

// Drum-like bursts over a low tone, two channels.
Planar bursts(size_t frames)
{
    Planar p(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
    {
        const double sinceHit = double(i % 5000) / 44100.0;
        const double s = 0.7 * std::exp(-sinceHit * 30.0) * std::sin(double(i) * 0.31) + 0.1 * std::sin(double(i) * 0.013);
        p[0][i] = float(s);
        p[1][i] = float(-0.8 * s);
    }
    return p;
}

// A parent handle that is no window makes Windows refuse the editor's window: attached reports the
// failure and the host goes on with an instance that sounds exactly as one that never saw an editor;
// attaching again inside a real window opens the editor.
TEST_F(EditorTest, AWindowThatCannotBeMadeFailsAttachedAndNothingElse)
{
    const Planar input = bursts(512 * 24);
    Instance reference(module->factory());
    ASSERT_TRUE(reference.valid());
    ASSERT_EQ(reference.initialize(), result::ok);
    ASSERT_EQ(reference.prepare(2, 44100.0, 512), result::ok);
    const Planar expected = processBlocks(reference, input);
    EXPECT_TRUE(reference.teardown());

    ASSERT_EQ(plugin->prepare(2, 44100.0, 512), result::ok);
    auto* view = static_cast<PlugView*>(plugin->controller->vtbl->createView(plugin->controller, "editor"));
    ASSERT_NE(view, nullptr);
    HWND gone = CreateWindowExW(0, L"STATIC", L"closed host window", WS_OVERLAPPEDWINDOW, 0, 0, 700, 560, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    DestroyWindow(gone);
    for (void* parent : {static_cast<void*>(gone), reinterpret_cast<void*>(static_cast<uintptr_t>(0x7FF0DEAD))})
        EXPECT_EQ(view->vtbl->attached(view, parent, "HWND"), result::isFalse);
    EXPECT_EQ(view->vtbl->removed(view), result::ok);
    EXPECT_TRUE(sameBits(processBlocks(*plugin, input), expected));

    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_EQ(view->vtbl->attached(view, host, "HWND"), result::ok);
    HWND editor = FindWindowExW(host, nullptr, nullptr, nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(view->vtbl->removed(view), result::ok);
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(view->vtbl->release(view), 0u);
    DestroyWindow(host);
}

#else

TEST_F(EditorTest, EveryWindowTypeIsRefusedHere)
{
    EditorWindow window(*plugin);
    EXPECT_FALSE(window.open());
    EXPECT_NE(window.error().find("no window on this system"), std::string::npos) << window.error();
    auto* view = window.view();
    ASSERT_NE(view, nullptr);
    for (const char* type : {"HWND", "NSView", "X11EmbedWindowID"})
    {
        EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, type), result::isFalse) << type;
        EXPECT_EQ(view->vtbl->attached(view, nullptr, type), result::isFalse) << type;
    }
}

#endif

} // namespace
} // namespace vh
