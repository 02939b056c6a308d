// Translation of Win32 message words into the editor's input values.

#include <gtest/gtest.h>

#include "nemra/window/win32window.h"

using namespace nemra;

// Letters give lowercase keys unless shift is set, digits ignore shift, codes 96 and 103 give
// digit0 and digit7 like '0' and '7', and codes outside the table, including 0 and the largest
// 32-bit value, give unsupported.
TEST(Win32Input, KeyTable)
{
    struct Case
    {
        uint32_t vk;
        bool shift;
        Key key;
    };
    const Case cases[] = {
        {8, false, Key::backspace}, {13, false, Key::enter},      {27, false, Key::escape},
        {32, false, Key::space},    {38, false, Key::upArrow},    {40, false, Key::downArrow},
        {37, false, Key::leftArrow}, {39, false, Key::rightArrow}, {'0', false, Key::digit0},
        {'9', true, Key::digit9},   {103, false, Key::digit7},    {96, false, Key::digit0},
        {'A', false, Key::a},       {'A', true, Key::A},          {'Z', false, Key::z},
        {'Z', true, Key::Z},        {112, false, Key::unsupported}, {0, false, Key::unsupported},
        {'a', false, Key::digit1} /* 'a' is VK_NUMPAD1 */, {0xFFFFFFFFu, false, Key::unsupported},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyFromVirtualKey(c.vk, c.shift), c.key) << "vk " << c.vk << " shift " << c.shift;
}

TEST(Win32Input, MouseStateFromKeyFlags)
{
    const MouseState none = mouseStateFromKeyFlags(0, false);
    EXPECT_FALSE(none.leftButtonDown || none.rightButtonDown || none.middleButtonDown || none.x1ButtonDown ||
                 none.x2ButtonDown || none.ctrlPressed || none.shiftPressed || none.altPressed);

    // Alt is not in the flags word, so it comes only from the bool argument; 0x7F covers the other
    // seven flags.
    const MouseState all = mouseStateFromKeyFlags(0x7F, true);
    EXPECT_TRUE(all.leftButtonDown && all.rightButtonDown && all.middleButtonDown && all.x1ButtonDown &&
                all.x2ButtonDown && all.ctrlPressed && all.shiftPressed && all.altPressed);

    // Shift alone sets exactly the seventh byte.
    const MouseState shift = mouseStateFromKeyFlags(win32::keyFlagShift, false);
    // Reads the state as eight single-byte flags in declaration order; shift alone must set only
    // index 6.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&shift);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[i], i == 6 ? 1 : 0) << i;

    // The high word (wheel delta, X button) never leaks into the state.
    const MouseState ctrl = mouseStateFromKeyFlags(0xFF880000u | win32::keyFlagControl, false);
    EXPECT_TRUE(ctrl.ctrlPressed);
    // 0xFF88 in the high word sets neither the left button nor x2.
    EXPECT_FALSE(ctrl.leftButtonDown || ctrl.x2ButtonDown);
}

TEST(Win32Input, PointsAreSigned16Bit)
{
    // x is the low 16 bits taken as signed, so 0xFFFB is -5, while y, the next 16 bits, is 0.
    EXPECT_EQ(pointXFromLParam(0xFFFB), -5);
    EXPECT_EQ(pointYFromLParam(0xFFFB), 0);
    EXPECT_EQ(pointXFromLParam(0x0014000A), 10);
    EXPECT_EQ(pointYFromLParam(0x0014000A), 20);
    // 0x8000 in the high word is the most negative 16-bit value.
    EXPECT_EQ(pointYFromLParam(static_cast<int64_t>(0x8000) << 16), -32768);
    // Bits above the low 32 (a 64-bit lParam) are ignored.
    EXPECT_EQ(pointXFromLParam(static_cast<int64_t>(0x123400000007LL)), 7);
}

TEST(Win32Input, WheelStepsAndXButtons)
{
    // Puts a signed delta in the high word as a wheel message does: -240 becomes 0xFF10 shifted up
    // 16 bits.
    auto wheel = [](int delta) { return static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16; };
    EXPECT_EQ(wheelStepsFromWParam(wheel(120)), 1);
    EXPECT_EQ(wheelStepsFromWParam(wheel(-240)), -2);
    // Steps are the delta over 120 toward zero, so 60 and -119 give no step and -240 gives -2.
    EXPECT_EQ(wheelStepsFromWParam(wheel(60)), 0);
    EXPECT_EQ(wheelStepsFromWParam(wheel(-119)), 0);
    // Key flags in the low word do not change the step count.
    EXPECT_EQ(wheelStepsFromWParam(wheel(360) | win32::keyFlagShift), 3);

    // The X button number is read from the high word: 1 is x1, 2 is x2.
    EXPECT_EQ(xButtonFromWParam(1u << 16), MouseButton::x1);
    EXPECT_EQ(xButtonFromWParam(2u << 16), MouseButton::x2);
}

TEST(Win32Input, MillisecondsFromCounter)
{
    // Milliseconds are counts times 1000 over the frequency, rounded half up: 5000 ticks at 10 MHz
    // are 0.5 ms and give 1.
    EXPECT_EQ(millisecondsFromCounter(0, 10'000'000), 0u);
    EXPECT_EQ(millisecondsFromCounter(10'000'000, 10'000'000), 1000u);
    EXPECT_EQ(millisecondsFromCounter(4'999, 10'000'000), 0u); // 0.4999 + 0.5 ms, truncated
    EXPECT_EQ(millisecondsFromCounter(5'000, 10'000'000), 1u);
    // A zero frequency gives 0 rather than dividing by zero.
    EXPECT_EQ(millisecondsFromCounter(1, 0), 0u);

    // Past 2^31 ms (24.8 days) the clock keeps counting, and past 2^32 ms (49.7 days) it wraps.
    const int64_t f = 10'000'000;
    const int64_t ms31 = (int64_t{1} << 31) + 5;
    EXPECT_EQ(millisecondsFromCounter(ms31 * (f / 1000), f), static_cast<uint32_t>(ms31));
    const int64_t ms32 = (int64_t{1} << 32) + 77;
    // 2^32 + 77 ms keeps only its low 32 bits, 77.
    EXPECT_EQ(millisecondsFromCounter(ms32 * (f / 1000), f), 77u);
    // A tick difference across the wrap stays right in unsigned arithmetic.
    const uint32_t before = millisecondsFromCounter(((int64_t{1} << 32) - 10) * (f / 1000), f);
    const uint32_t after = millisecondsFromCounter(((int64_t{1} << 32) + 5) * (f / 1000), f);
    // before is 2^32 - 10 and after is 5, so after - before wraps to 15.
    EXPECT_EQ(static_cast<uint32_t>(after - before), 15u);
}
