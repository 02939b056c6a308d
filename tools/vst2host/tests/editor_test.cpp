// The editor opcodes as hosts send them. The effect has no editor object yet (the client makes
// none), so the rectangle and open calls answer 0 and close answers 1; on Windows the host hands a
// real window as the parent.

#if defined(_WIN32)
#include <windows.h>
#endif

#include "common.h"

namespace v2h::test {
namespace {

TEST(Vst2Editor, OpcodesWithoutAnEditorObject)
{
    Library library(kLibrary);
    ASSERT_NE(library.entry(), nullptr) << library.error();
    Host host;
    Plugin p(library, host);
    EXPECT_EQ(p.effect->flags & flag::hasEditor, flag::hasEditor);
    void* parent = nullptr;
#if defined(_WIN32)
    HWND window = CreateWindowA("STATIC", "vst2 host parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    parent = window;
#endif
    // Close before any open does nothing.
    EXPECT_EQ(p.dispatch(op::editClose), 1);
    Rect16* rect = reinterpret_cast<Rect16*>(&host);
    EXPECT_EQ(p.dispatch(op::editGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, reinterpret_cast<Rect16*>(&host)); // untouched
    EXPECT_EQ(p.dispatch(op::editGetRect, 0, 0, nullptr), 0);
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_EQ(p.dispatch(op::editOpen, 0, 0, parent), 0);
        EXPECT_EQ(p.dispatch(op::editClose), 1);
    }
    // Audio goes on regardless.
    p.prepare(44100.0, 512);
    EXPECT_TRUE(allFinite(runBlocks(p, testSignal(2, 2048), {512}, Plugin::Path::replacing)));
#if defined(_WIN32)
    DestroyWindow(window);
#endif
}

} // namespace
} // namespace v2h::test
