// Translation of Win32 message parameters and counter readings; no Windows header needed.

#include "nemra/window/win32window.h"

#include <cmath>

namespace nemra {

// Named keys come from the switch, and every other key maps by offset into a contiguous enum
// range. Win32 reports letters only as capital codes, so shift picks the base: 'C' (67) with shift
// is Key::A + 2, and without it Key::a + 2. Numpad 3 (99) and the top-row '3' both give digit0 +
// 3.
Key keyFromVirtualKey(uint32_t vk, bool shift) noexcept
{
    using namespace win32;
    switch (vk)
    {
    case vkBack: return Key::backspace;
    case vkReturn: return Key::enter;
    case vkEscape: return Key::escape;
    case vkSpace: return Key::space;
    case vkUp: return Key::upArrow;
    case vkDown: return Key::downArrow;
    case vkLeft: return Key::leftArrow;
    case vkRight: return Key::rightArrow;
    default: break;
    }
    if (vk >= '0' && vk <= '9')
        return static_cast<Key>(static_cast<int32_t>(Key::digit0) + static_cast<int32_t>(vk - '0'));
    if (vk >= vkNumpad0 && vk <= vkNumpad9)
        return static_cast<Key>(static_cast<int32_t>(Key::digit0) + static_cast<int32_t>(vk - vkNumpad0));
    if (vk >= 'A' && vk <= 'Z')
    {
        const Key first = shift ? Key::A : Key::a;
        return static_cast<Key>(static_cast<int32_t>(first) + static_cast<int32_t>(vk - 'A'));
    }
    return Key::unsupported;
}

MouseState mouseStateFromKeyFlags(uint64_t wParam, bool altDown) noexcept
{
    using namespace win32;
    MouseState s;
    s.leftButtonDown = (wParam & keyFlagLeftButton) != 0;
    s.rightButtonDown = (wParam & keyFlagRightButton) != 0;
    s.middleButtonDown = (wParam & keyFlagMiddleButton) != 0;
    s.x1ButtonDown = (wParam & keyFlagXButton1) != 0;
    s.x2ButtonDown = (wParam & keyFlagXButton2) != 0;
    s.ctrlPressed = (wParam & keyFlagControl) != 0;
    s.shiftPressed = (wParam & keyFlagShift) != 0;
    s.altPressed = altDown;
    return s;
}

uint32_t millisecondsFromCounter(int64_t counter, int64_t frequency) noexcept
{
    if (frequency <= 0)
        return 0;
    // Adding half the frequency (halved as an integer) rounds to the nearest millisecond: counter
    // 2501 at frequency 2000 gives (2501000 + 1000) / 2000 = 1251.
    const double ms = std::trunc((static_cast<double>(counter) * 1000.0 + static_cast<double>(frequency / 2)) /
                                 static_cast<double>(frequency));
    // The negated test also rejects NaN. The upper bound keeps the conversion to uint64_t in
    // range, and readings outside it give 0.
    if (!(ms >= 0.0) || ms >= 9.2e18)
        return 0;
    // Through 64 bits: the value keeps growing past 2^32 and wraps like an unsigned 32-bit clock.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

#ifndef _WIN32
// Non-Windows builds always get null here, so createWindow falls through to null on them.
IWindow* createWin32Window(void*, IWindowListener*, int, int) noexcept
{
    return nullptr;
}
#endif

} // namespace nemra
