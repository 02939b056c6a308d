#pragma once
// The Windows window of the editor, and the translation of Win32 message parameters that it uses.
// The translation is plain arithmetic on the message words (no Windows header), so it builds and is
// tested everywhere; the window itself exists only in the Windows builds.

#include <cstdint>

#include "nemra/window/window.h"

namespace nemra {

// Message-parameter words and key codes of Win32, for the translation below (named apart from the
// system header's macros).
namespace win32 {

constexpr uint32_t keyFlagLeftButton = 0x0001;   // MK_LBUTTON
constexpr uint32_t keyFlagRightButton = 0x0002;  // MK_RBUTTON
constexpr uint32_t keyFlagShift = 0x0004;        // MK_SHIFT
constexpr uint32_t keyFlagControl = 0x0008;      // MK_CONTROL
constexpr uint32_t keyFlagMiddleButton = 0x0010; // MK_MBUTTON
constexpr uint32_t keyFlagXButton1 = 0x0020;     // MK_XBUTTON1
constexpr uint32_t keyFlagXButton2 = 0x0040;     // MK_XBUTTON2

constexpr uint32_t vkBack = 8;
constexpr uint32_t vkReturn = 13;
constexpr uint32_t vkEscape = 27;
constexpr uint32_t vkSpace = 32;
constexpr uint32_t vkLeft = 37;
constexpr uint32_t vkUp = 38;
constexpr uint32_t vkRight = 39;
constexpr uint32_t vkDown = 40;
constexpr uint32_t vkNumpad0 = 96;
constexpr uint32_t vkNumpad9 = 105;

constexpr uint32_t xButton1 = 1;
constexpr int wheelDelta = 120;

} // namespace win32

// The editor's key for a virtual-key code; shift chooses between the small and the capital letters.
Key keyFromVirtualKey(uint32_t virtualKey, bool shift) noexcept;

// The buttons and modifiers of a mouse message's key flags (the low word of wParam); alt is not in
// the flags and comes from the keyboard.
MouseState mouseStateFromKeyFlags(uint64_t wParam, bool altDown) noexcept;

// The signed 16-bit x and y of a mouse message's lParam (client or screen coordinates).
inline int pointXFromLParam(int64_t lParam) noexcept { return static_cast<int16_t>(static_cast<uint16_t>(lParam & 0xFFFF)); }
inline int pointYFromLParam(int64_t lParam) noexcept { return static_cast<int16_t>(static_cast<uint16_t>((lParam >> 16) & 0xFFFF)); }

// Whole wheel steps of a WM_MOUSEWHEEL's wParam (signed high word / 120, truncated toward zero).
inline int wheelStepsFromWParam(uint64_t wParam) noexcept
{
    return static_cast<int16_t>(static_cast<uint16_t>((wParam >> 16) & 0xFFFF)) / win32::wheelDelta;
}

// The mouse button of an X-button message: x1 for XBUTTON1 in the high word of wParam, else x2.
inline MouseButton xButtonFromWParam(uint64_t wParam) noexcept
{
    return ((wParam >> 16) & 0xFFFF) == win32::xButton1 ? MouseButton::x1 : MouseButton::x2;
}

// Milliseconds of a performance-counter reading: (counter * 1000 + frequency / 2) / frequency,
// divided in double, wrapping modulo 2^32 (after about 49.7 days) without ever overflowing.
uint32_t millisecondsFromCounter(int64_t counter, int64_t frequency) noexcept;

// Windows builds: a child window of parent (a window handle; null makes a top-level window) with the
// given client size that drives listener; null when Windows refuses to make it (a parent handle that
// is no window, an exhausted desktop heap, no display). Other builds: null.
IWindow* createWin32Window(void* parent, IWindowListener* listener, int width, int height) noexcept;

} // namespace nemra
