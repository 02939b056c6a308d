#include "nemra/gui/context.h"

#include "nemra/core/nogc.h"

namespace nemra {

using vek::box2i;

DirtyRectList::DirtyRectList() noexcept
{
    _lock.create();
}

DirtyRectList::~DirtyRectList() noexcept
{
    _lock.destroy();
}

void DirtyRectList::addRect(box2i r) noexcept
{
    // Empty, and inverted (x0 > x1 or y0 > y1), rectangles mark nothing.
    if (r.empty())
        return;
    _lock.lock();
    for (size_t i = 0; i < _rects.length();)
    {
        const box2i e = _rects[i];
        if (e.contains(r))
        {
            _lock.unlock();
            return;
        }
        if (r.contains(e))
        {
            _rects.removeBySwap(i);
            continue;
        }
        const box2i inter = e.intersection(r);
        if (inter.empty())
        {
            ++i;
            continue;
        }
        // Keep the parts of e outside r; they are disjoint from everything and met again at the end.
        _rects.removeBySwap(i);
        const box2i parts[4] = {
            {e.x0, e.y0, e.x1, inter.y0},
            {e.x0, inter.y0, inter.x0, inter.y1},
            {inter.x1, inter.y0, e.x1, inter.y1},
            {e.x0, inter.y1, e.x1, e.y1},
        };
        for (const box2i& p : parts)
            if (!p.empty())
                _rects.pushBack(p);
    }
    _rects.pushBack(r);
    _lock.unlock();
}

void DirtyRectList::pullAllRectangles(Vec<box2i>& out) noexcept
{
    _lock.lock();
    for (const box2i& r : _rects)
        out.pushBack(r);
    _rects.clear();
    _lock.unlock();
}

UIContext::UIContext() noexcept
{
    // A plain mid-grey sky until the editor sets its own picture.
    skybox = mallocNew<Mipmap<RGBA>>(10, 1024, 1024);
    for (size_t i = 0; i < skybox->numLevels(); ++i)
        for (RGBA& p : skybox->level(i).pixels())
            p = RGBA{128, 128, 128, 255};
}

UIContext::~UIContext() noexcept
{
    destroyAndFree(skybox);
    skybox = nullptr;
}

void UIContext::setSkybox(OwnedImage<RGBA>* image) noexcept
{
    destroyAndFree(skybox);
    skybox = mallocNew<Mipmap<RGBA>>(12, image);
}

} // namespace nemra
