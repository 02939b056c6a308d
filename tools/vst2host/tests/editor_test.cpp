// The editor opcodes as hosts send them: the rectangle makes the one editor and gives its size; open
// and close come in pairs any number of times. On Windows the host hands a real window as the parent
// and the editor's window appears inside it; other builds have no window back-end, so open makes no
// window there.

#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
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
#endif

TEST(Vst2Editor, OpcodesOpenAndCloseTheOneEditor)
{
    Library library(kLibrary);
    ASSERT_NE(library.entry(), nullptr) << library.error();
    Host host;
    Plugin p(library, host);
    EXPECT_EQ(p.effect->flags & flag::hasEditor, flag::hasEditor);
    void* parent = nullptr;
#if defined(_WIN32)
    HWND window = CreateWindowA("STATIC", "vst2 host parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 560,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    parent = window;
#endif
    // Close before any open does nothing harmful.
    EXPECT_EQ(p.dispatch(op::editClose), 1);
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
        EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, parent), 1);
#if defined(_WIN32)
        HWND child = editorChild(window);
        ASSERT_NE(child, nullptr) << round;
        RECT client;
        GetClientRect(child, &client);
        EXPECT_EQ(client.right, 626);
        EXPECT_EQ(client.bottom, 487);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
#endif
        EXPECT_EQ(p.dispatch(op::editClose), 1);
#if defined(_WIN32)
        EXPECT_EQ(editorChild(window), nullptr) << round;
#endif
    }
    // Audio goes on regardless.
    p.prepare(44100.0, 512);
    EXPECT_TRUE(allFinite(runBlocks(p, testSignal(2, 2048), {512}, Plugin::Path::replacing)));
#if defined(_WIN32)
    DestroyWindow(window);
#endif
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
    void* parent = nullptr;
#if defined(_WIN32)
    HWND window = CreateWindowA("STATIC", "vst2 host parent", WS_OVERLAPPEDWINDOW, 0, 0, 700, 560, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    parent = window;
#endif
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
        EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, parent), 1);
    }
    host.beforeProductString = nullptr;
    EXPECT_GE(sized.load(), 1);
    EXPECT_EQ(p.dispatch(op::editClose), 1);
#if defined(_WIN32)
    DestroyWindow(window);
#endif
}

} // namespace
} // namespace v2h::test
