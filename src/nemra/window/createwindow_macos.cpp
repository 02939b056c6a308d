// The window factory of the macOS build: Cocoa for the automatic and Cocoa back-ends, Carbon for
// the Carbon back-end, nothing else.

#if defined(NEMRA_MACOS)

#include "nemra/core/nogc.h"
#include "nemra/window/carbonwindow.h"
#include "nemra/window/cocoawindow.h"
#include "nemra/window/window.h"

namespace nemra {

namespace {

// A window that the system refused to make is ended at once: the caller gets none.
template <class W>
IWindow* keepIfMade(W* window) noexcept
{
    if (window->refused())
    {
        destroyAndFree(window);
        return nullptr;
    }
    return window;
}

} // namespace

IWindow* createWindow(WindowUsage usage, void* parentInfo, void* controlInfo, IWindowListener* listener, WindowBackend backend, int width,
                      int height) noexcept
{
    switch (backend)
    {
    case WindowBackend::autodetect:
    case WindowBackend::cocoa: return keepIfMade(mallocNew<CocoaWindow>(usage, parentInfo, listener, width, height));
    case WindowBackend::carbon: return keepIfMade(mallocNew<CarbonWindow>(usage, parentInfo, controlInfo, listener, width, height));
    default: return nullptr;
    }
}

} // namespace nemra

#endif
