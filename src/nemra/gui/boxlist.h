#pragma once
// Lists of integer rectangles: making a list disjoint, and cutting areas into tiles.

#include <cstddef>

#include "nemra/core/vec.h"
#include "vek/math/box.h"

namespace nemra {

// A read-only (pointer, length) view of rectangles.
struct BoxArray
{
    const vek::box2i* ptr = nullptr;
    size_t length = 0;

    BoxArray() noexcept = default;
    BoxArray(const vek::box2i* p, size_t n) noexcept : ptr(p), length(n) {}
    BoxArray(const Vec<vek::box2i>& v) noexcept : ptr(v.ptr()), length(v.length()) {}

    const vek::box2i& operator[](size_t i) const noexcept { return ptr[i]; }
    const vek::box2i* begin() const noexcept { return ptr; }
    const vek::box2i* end() const noexcept { return ptr + length; }
    bool empty() const noexcept { return length == 0; }
};

// Appends to filtered non-empty, pairwise disjoint rectangles whose union is that of boxes. boxes is
// the work list: rectangles are removed from it and pieces appended. Empty and inverted rectangles
// are dropped.
void removeOverlappingAreas(Vec<vek::box2i>& boxes, Vec<vek::box2i>& filtered) noexcept;

// Appends to tiles each area cut into tiles of at most maxWidth x maxHeight, row by row, left to right.
void tileAreas(BoxArray areas, int maxWidth, int maxHeight, Vec<vek::box2i>& tiles) noexcept;

// The smallest box holding every non-empty rectangle; (0, 0, 0, 0) when there is none.
vek::box2i boundingBox(BoxArray areas) noexcept;

} // namespace nemra
