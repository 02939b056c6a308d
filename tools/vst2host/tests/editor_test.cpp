// The editor opcodes as hosts send them. On Windows the library offers an editor: the rectangle makes
// the one editor and gives its size; open and close come in pairs any number of times, and the
// editor's window appears inside the window the host hands as the parent. A build that makes no
// window (Linux) offers none: a host that honours the flags shows its own controls, and one that asks
// anyway is told that no editor opens, rather than given an empty window. The editor itself is drawn
// off-screen there, by the editor tests and the demo, without these opcodes.

#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <cstdint>
#include <thread>

#include "common.h"
#include "watchdog.h"

namespace v2h::test {
namespace {

#if defined(_WIN32)

HWND editorChild(HWND parent)
{
    HWND child = FindWindowExA(parent, nullptr, nullptr, nullptr);
    char name[16] = {};
    if (child != nullptr)
        GetClassNameA(child, name, sizeof name);
    return std::string(name).rfind("nemra_", 0) == 0 ? child : nullptr;
}

TEST(Vst2Editor, OpcodesOpenAndCloseTheOneEditor)
{
    Library library(kLibrary);
    ASSERT_NE(library.entry(), nullptr) << library.error();
    Host host;
    Plugin p(library, host);
    EXPECT_EQ(p.effect->flags & flag::hasEditor, flag::hasEditor);
    HWND window = CreateWindowA("STATIC", "vst2 host parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    // A close with no editor open closes nothing, and says so.
    EXPECT_EQ(p.dispatch(op::editClose), 0);
    EXPECT_EQ(p.dispatch(op::editGetRect, 0, 0, nullptr), 0);
    Rect16* rect = nullptr;
    EXPECT_EQ(p.dispatch(op::editGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 487);
    EXPECT_EQ(rect->right, 626);
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, window), 1);
        HWND child = editorChild(window);
        ASSERT_NE(child, nullptr) << round;
        RECT client;
        GetClientRect(child, &client);
        EXPECT_EQ(client.right, 626);
        EXPECT_EQ(client.bottom, 487);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        EXPECT_EQ(p.dispatch(op::editClose), 1);
        EXPECT_EQ(editorChild(window), nullptr) << round;
        EXPECT_EQ(p.dispatch(op::editClose), 0) << "closed twice, round " << round;
    }
    // Audio goes on regardless.
    p.prepare(44100.0, 512);
    EXPECT_TRUE(allFinite(runBlocks(p, testSignal(2, 2048), {512}, Plugin::Path::replacing)));
    DestroyWindow(window);
}

// A parent handle that is no window (a host window already closed, a made-up handle) makes Windows
// refuse the editor's window: effEditOpen answers 0, the plug-in sounds exactly as one that never
// saw an editor, and an open inside a real window then works.
TEST(Vst2Editor, AWindowThatCannotBeMadeFailsTheOpenOnly)
{
    Library library(kLibrary);
    ASSERT_NE(library.entry(), nullptr) << library.error();
    const Planar input = testSignal(2, 512 * 16);
    Host referenceHost;
    Plugin reference(library, referenceHost);
    reference.prepare(44100.0, 512);
    const Planar expected = runBlocks(reference, input, {512}, Plugin::Path::replacing);

    Host host;
    Plugin p(library, host);
    p.prepare(44100.0, 512);
    HWND gone = CreateWindowA("STATIC", "closed host window", WS_OVERLAPPEDWINDOW, 0, 0, 700, 560, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    DestroyWindow(gone);
    for (void* parent : {static_cast<void*>(gone), reinterpret_cast<void*>(static_cast<uintptr_t>(0x7FF0DEAD))})
        EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, parent), 0);
    EXPECT_EQ(p.dispatch(op::editClose), 0) << "no editor opened";
    EXPECT_TRUE(sameBits(runBlocks(p, input, {512}, Plugin::Path::replacing), expected));

    HWND window = CreateWindowA("STATIC", "vst2 host parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, window), 1);
    EXPECT_NE(editorChild(window), nullptr);
    EXPECT_EQ(p.dispatch(op::editClose), 1);
    EXPECT_EQ(editorChild(window), nullptr);
    // An open that fails ends the editor it replaces: nothing is left for a close.
    EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, window), 1);
    EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, gone), 0);
    EXPECT_EQ(editorChild(window), nullptr);
    EXPECT_EQ(p.dispatch(op::editClose), 0);
    DestroyWindow(window);
}

// A host that, before it says who it is, waits for another of its threads, which asks for the
// editor's rectangle meanwhile (a host may hold a lock of its own across both calls). Opening the
// editor asks the host without the editor lock, or both threads wait for each other for ever.
TEST(Vst2Editor, OpeningAsksTheHostWithoutHoldingTheEditorLock)
{
    Library library(kLibrary);
    ASSERT_NE(library.entry(), nullptr) << library.error();
    Host host;
    Plugin p(library, host);
    HWND window = CreateWindowA("STATIC", "vst2 host parent", WS_OVERLAPPEDWINDOW, 0, 0, 700, 560, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    std::atomic<int> sized{0};
    host.beforeProductString = [&] {
        std::thread other([&] {
            Rect16* rect = nullptr;
            if (p.dispatch(op::editGetRect, 0, 0, &rect) == 1 && rect != nullptr && rect->right == 626)
                ++sized;
        });
        other.join();
    };
    {
        testsupport::Watchdog watchdog("editor open against the host's other thread");
        EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, window), 1);
    }
    host.beforeProductString = nullptr;
    EXPECT_GE(sized.load(), 1);
    EXPECT_EQ(p.dispatch(op::editClose), 1);
    DestroyWindow(window);
}

#else

TEST(Vst2Editor, ABuildWithoutWindowsOffersNoEditor)
{
    Library library(kLibrary);
    ASSERT_NE(library.entry(), nullptr) << library.error();
    Host host;
    Plugin p(library, host);
    EXPECT_EQ(p.effect->flags & flag::hasEditor, 0);
    // A host that asks all the same: no size, nothing opened, however often.
    int parent = 0;
    for (int round = 0; round < 2; ++round)
    {
        Rect16* rect = nullptr;
        EXPECT_EQ(p.dispatch(op::editGetRect, 0, 0, &rect), 0);
        EXPECT_EQ(rect, nullptr);
        EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, &parent), 0);
        EXPECT_EQ(p.dispatch(op::editClose), 0);
    }
    // Audio goes on regardless.
    p.prepare(44100.0, 512);
    EXPECT_TRUE(allFinite(runBlocks(p, testSignal(2, 2048), {512}, Plugin::Path::replacing)));
}

#endif

} // namespace
} // namespace v2h::test
