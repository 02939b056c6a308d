#pragma once
// Pixel types. Channels are stored in the order named; RGBA alpha is straight (never premultiplied).

#include <cstdint>

namespace nemra {

struct RGBA
{
    using Component = uint8_t;
    static constexpr int channels = 4;

    uint8_t r = 0, g = 0, b = 0, a = 0;

    friend constexpr bool operator==(const RGBA& x, const RGBA& y) noexcept
    {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }
    friend constexpr bool operator!=(const RGBA& x, const RGBA& y) noexcept { return !(x == y); }
};

// One 16-bit channel: depth.
struct L16
{
    using Component = uint16_t;
    static constexpr int channels = 1;

    uint16_t l = 0;

    friend constexpr bool operator==(const L16& x, const L16& y) noexcept { return x.l == y.l; }
    friend constexpr bool operator!=(const L16& x, const L16& y) noexcept { return x.l != y.l; }
};

// One 8-bit channel: glyph coverage and opacity masks.
struct L8
{
    using Component = uint8_t;
    static constexpr int channels = 1;

    uint8_t l = 0;

    friend constexpr bool operator==(const L8& x, const L8& y) noexcept { return x.l == y.l; }
    friend constexpr bool operator!=(const L8& x, const L8& y) noexcept { return x.l != y.l; }
};

static_assert(sizeof(RGBA) == 4 && sizeof(L16) == 2 && sizeof(L8) == 1);

} // namespace nemra
