/*
 * Picks the platform window for createWindow and turns editor keys back into typed characters. On
 * Windows, autodetect and win32 both go to createWin32Window. Every other back-end, and every
 * non-Windows build, returns null.
 */
#include "nemra/window/window.h"

#include "nemra/window/win32window.h"

namespace nemra {

IWindow* createWindow(WindowUsage usage, void* parentInfo, void* controlInfo, IWindowListener* listener,
                      WindowBackend backend, int width, int height) noexcept
{
    (void)usage;
    (void)controlInfo;
#ifdef _WIN32
    if (backend == WindowBackend::autodetect || backend == WindowBackend::win32)
        return createWin32Window(parentInfo, listener, width, height);
#else
    // Linux never makes a window: its editors run off-screen. The macOS back-ends plug in here.
    (void)parentInfo;
    (void)listener;
    (void)backend;
    (void)width;
    (void)height;
#endif
    return nullptr;
}

uint32_t getCharFromKey(Key key) noexcept
{
    const int32_t k = static_cast<int32_t>(key);
    if (key == Key::space)
        return 32;
    // Digits and both letter cases are contiguous enum ranges, read back by offset: Key::c (17)
    // gives 'a' + 2.
    if (k >= static_cast<int32_t>(Key::digit0) && k <= static_cast<int32_t>(Key::digit9))
        return static_cast<uint32_t>('0' + (k - static_cast<int32_t>(Key::digit0)));
    if (k >= static_cast<int32_t>(Key::a) && k <= static_cast<int32_t>(Key::z))
        return static_cast<uint32_t>('a' + (k - static_cast<int32_t>(Key::a)));
    if (k >= static_cast<int32_t>(Key::A) && k <= static_cast<int32_t>(Key::Z))
        return static_cast<uint32_t>('A' + (k - static_cast<int32_t>(Key::A)));
    if (key == Key::backspace)
        return 9;
    // Arrows, enter, escape and unsupported all fall through to 0.
    return 0;
}

} // namespace nemra
