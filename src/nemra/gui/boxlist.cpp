/*
 * Turns lists of integer rectangles into disjoint pieces, tiles and bounds. removeOverlappingAreas
 * uses boxes as a work queue: each box is kept, dropped when another box covers it, or split into
 * its parts outside the first overlap found, and those parts go back on the queue. tileAreas and
 * boundingBox only read their input.
 */
#include "nemra/gui/boxlist.h"

namespace nemra {

using vek::box2i;

namespace {

// Appends the parts of a outside i (i inside a): the band above, left, right, the band below.
void appendPartsOutside(const box2i& a, const box2i& i, Vec<box2i>& out) noexcept
{
    const box2i parts[4] = {
        {a.x0, a.y0, a.x1, i.y0},
        {a.x0, i.y0, i.x0, i.y1},
        {i.x1, i.y0, a.x1, i.y1},
        {a.x0, i.y1, a.x1, a.y1},
    };
    for (const box2i& p : parts)
        if (!p.empty())
            out.pushBack(p);
}

} // namespace

void removeOverlappingAreas(Vec<box2i>& boxes, Vec<box2i>& filtered) noexcept
{
    for (size_t i = 0; i < boxes.length();)
    {
        const box2i a = boxes[i++];
        // Area in 64 bits: the sizes of two large boxes must not overflow into a positive product.
        if (static_cast<int64_t>(a.y1 - a.y0) * static_cast<int64_t>(a.x1 - a.x0) <= 0 || a.empty())
            continue;
        bool conflict = false;
        // b outlives the scan so that, after a conflict, it still holds the box that overlaps a.
        box2i b{};
        for (size_t j = i; j < boxes.length();)
        {
            b = boxes[j];
            // Disjoint boxes stay. Boxes inside a are redundant; j is not advanced after a
            // removal, so whatever now sits at j is checked next.
            if (a.intersection(b).empty())
                ++j;
            else if (a.contains(b))
                boxes.removeBySwap(j);
            else
            {
                conflict = true;
                break;
            }
        }
        if (!conflict)
        {
            filtered.pushBack(a);
            continue;
        }
        // The pieces of a outside b are disjoint from b, so they are checked only against the
        // other boxes.
        if (b.contains(a))
            continue;
        appendPartsOutside(a, a.intersection(b), boxes);
    }
}

void tileAreas(BoxArray areas, int maxWidth, int maxHeight, Vec<box2i>& tiles) noexcept
{
    if (maxWidth <= 0 || maxHeight <= 0)
        return;
    for (const box2i& area : areas)
    {
        const int w = area.x1 - area.x0;
        const int h = area.y1 - area.y0;
        // Ceiling division: a width of 250 with maxWidth 100 gives 3 columns starting at 0, 100
        // and 200, and the min below ends the last one at 250.
        const int rows = (h + maxHeight - 1) / maxHeight;
        const int columns = (w + maxWidth - 1) / maxWidth;
        if (columns <= 0)
            continue;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
            {
                const int cx1 = (c + 1) * maxWidth;
                const int ry1 = (r + 1) * maxHeight;
                tiles.pushBack(box2i{area.x0 + c * maxWidth, area.y0 + r * maxHeight, area.x0 + (w < cx1 ? w : cx1),
                                     area.y0 + (h < ry1 ? h : ry1)});
            }
    }
}

box2i boundingBox(BoxArray areas) noexcept
{
    box2i r{};
    bool any = false;
    for (const box2i& b : areas)
    {
        if (b.empty())
            continue;
        // The first non-empty box seeds r, so the initial zero box never pulls the bound toward
        // the origin.
        r = any ? r.expandedToCorners(b) : b;
        any = true;
    }
    return r;
}

} // namespace nemra
