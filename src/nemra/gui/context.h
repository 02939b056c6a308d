#pragma once
// The state every element of one editor shares (focus, drag, the reflected sky, the dirty lists) and
// the locked list of dirty rectangles.

#include "nemra/core/sync.h"
#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/graphics/mipmap.h"
#include "vek/math/box.h"

namespace nemra {

class UIElement;

// Disjoint dirty rectangles under a recursive lock. A rectangle added later survives whole; earlier
// ones are cut around it.
class DirtyRectList
{
public:
    DirtyRectList() noexcept;
    ~DirtyRectList() noexcept;
    DirtyRectList(const DirtyRectList&) = delete;
    DirtyRectList& operator=(const DirtyRectList&) = delete;

    // Any thread, including the audio thread. Empty and inverted rectangles are ignored (without
    // taking the lock).
    void addRect(vek::box2i rect) noexcept;

    // User-interface thread. Appends every rectangle to out and empties the list, in one locked step.
    void pullAllRectangles(Vec<vek::box2i>& out) noexcept;

private:
    Vec<vek::box2i> _rects;
    UncheckedMutex _lock;
};

// Made by the editor root, which owns it.
class UIContext
{
public:
    UIContext() noexcept;
    virtual ~UIContext() noexcept;
    UIContext(const UIContext&) = delete;
    UIContext& operator=(const UIContext&) = delete;

    // Replaces the sky picture that metallic pixels reflect; takes ownership of image, which becomes
    // level 0 of a new pyramid of up to 13 levels.
    virtual void setSkybox(OwnedImage<RGBA>* image) noexcept;

    UIElement* focused = nullptr; // receives keys first
    UIElement* dragged = nullptr; // receives onMouseDrag while the button that it took is held
    Mipmap<RGBA>* skybox = nullptr;
    DirtyRectList dirtyListPBR; // areas to re-render on the PBR layer (and so to light again)
    DirtyRectList dirtyListRaw; // areas to re-render on the raw layer only
};

} // namespace nemra
