#pragma once
// Axis-aligned rectangles: (x0, y0) inclusive, (x1, y1) exclusive. A box is empty when it has no
// width or no height.

#include "vek/math/vector.h"

namespace vek {

template <class T>
struct Box
{
    T x0{}, y0{}, x1{}, y1{};

    constexpr T width() const noexcept { return x1 - x0; }
    constexpr T height() const noexcept { return y1 - y0; }
    constexpr bool empty() const noexcept { return !(x0 < x1) || !(y0 < y1); }

    constexpr Vector<T, 2> min() const noexcept { return {x0, y0}; }
    constexpr Vector<T, 2> max() const noexcept { return {x1, y1}; }

    constexpr bool contains(T x, T y) const noexcept { return x0 <= x && x < x1 && y0 <= y && y < y1; }

    constexpr bool contains(const Box& b) const noexcept
    {
        return x0 <= b.x0 && y0 <= b.y0 && b.x1 <= x1 && b.y1 <= y1;
    }

    constexpr Box translated(T dx, T dy) const noexcept { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }

    // The common part; empty (with its maximum never below its minimum) when they do not meet.
    constexpr Box intersection(const Box& b) const noexcept
    {
        if (empty() || b.empty())
            return {};
        Box r;
        r.x0 = x0 > b.x0 ? x0 : b.x0;
        r.y0 = y0 > b.y0 ? y0 : b.y0;
        r.x1 = x1 < b.x1 ? x1 : b.x1;
        r.y1 = y1 < b.y1 ? y1 : b.y1;
        if (r.x1 < r.x0)
            r.x1 = r.x0;
        if (r.y1 < r.y0)
            r.y1 = r.y0;
        return r;
    }

    // Grows the box to take in both corners of b (empty or not).
    constexpr Box expandedToCorners(const Box& b) const noexcept
    {
        return {x0 < b.x0 ? x0 : b.x0, y0 < b.y0 ? y0 : b.y0, x1 > b.x1 ? x1 : b.x1, y1 > b.y1 ? y1 : b.y1};
    }

    friend constexpr bool operator==(const Box& a, const Box& b) noexcept
    {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    }
    friend constexpr bool operator!=(const Box& a, const Box& b) noexcept { return !(a == b); }
};

using box2i = Box<int>;
using box2f = Box<float>;

// A box from its top-left corner and its size.
template <class T>
constexpr Box<T> rectangle(T x, T y, T w, T h) noexcept
{
    return {x, y, x + w, y + h};
}

} // namespace vek
