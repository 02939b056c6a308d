// Debug text and opening a web page, Windows.

#include "nemra/core/nogc.h"

#include <windows.h>
#include <shellapi.h>

namespace nemra {

void debugLog(const char* text) noexcept
{
    if (text != nullptr)
        OutputDebugStringA(text);
}

void browseNoGC(const char* address) noexcept
{
    // The shell picks the browser; its answer is not looked at.
    ShellExecuteA(nullptr, "open", address != nullptr ? address : "", nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace nemra
