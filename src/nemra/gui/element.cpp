/*
 * Runs the element tree: each element owns its children and passes layout, animation and input
 * down through them, marks dirty areas on the shared context, and draws only the parts of given
 * areas that fall inside itself. Clicks and wheel reach children by zOrder around the element's
 * own handler, and a claimed click makes the element the dragged and focused one in the context.
 * Moves reach every element so enter and exit stay paired. renderRaw and renderPBR clip
 * window-space areas to the element and the map and hand cropped views to the drawing hooks.
 */
#include "nemra/gui/element.h"

#include "nemra/core/nogc.h"
#include "nemra/core/sort.h"
#include "nemra/gui/context.h"

namespace nemra {

using vek::box2i;

UIElement::UIElement(UIContext* context, uint32_t flags) noexcept : flags(flags), context(context) {}

// Children are freed with destroyAndFree, so each appended child must come from an allocation it
// releases, such as mallocNew.
UIElement::~UIElement() noexcept
{
    for (UIElement* child : children)
        destroyAndFree(child);
    children.clear();
}

void UIElement::appendChild(UIElement* child) noexcept
{
    child->parent = this;
    // Children keep the order of appending, which breaks zOrder ties and orders the animate, key
    // and draw-list walks.
    children.pushBack(child);
}

void UIElement::reflow(box2i availableSpace) noexcept
{
    // By default every child gets the whole of the same space, so it covers its parent exactly; an
    // override can divide the space instead.
    position = availableSpace;
    for (UIElement* child : children)
        child->reflow(availableSpace);
}

bool UIElement::onMouseClick(int, int, int, bool, MouseState) noexcept { return false; }
bool UIElement::onMouseWheel(int, int, int, int, MouseState) noexcept { return false; }
void UIElement::onMouseMove(int, int, int, int, MouseState) noexcept {}
void UIElement::onBeginDrag() noexcept {}
void UIElement::onMouseDrag(int, int, int, int, MouseState) noexcept {}
void UIElement::onStopDrag() noexcept {}
void UIElement::onMouseEnter() noexcept {}
void UIElement::onMouseExit() noexcept {}
void UIElement::onFocusEnter() noexcept {}
void UIElement::onFocusExit() noexcept {}
bool UIElement::onKeyDown(Key) noexcept { return false; }
bool UIElement::onKeyUp(Key) noexcept { return false; }
void UIElement::onAnimate(double, double) noexcept {}
void UIElement::onDrawRaw(ImageRef<RGBA>, BoxArray) noexcept {}

void UIElement::animate(double dt, double time) noexcept
{
    if (flags & flagAnimated)
        onAnimate(dt, time);
    for (UIElement* child : children)
        child->animate(dt, time);
}

namespace {

// Returns null when the element has no context (GUIGraphics passes none to this base). Example:
// flags flagRaw | flagPBR with guessFromFlags pick only the PBR list; such an element reaches the
// raw list only with rawOnly.
DirtyRectList* chooseList(UIContext* context, uint32_t flags, UILayer layer) noexcept
{
    if (context == nullptr)
        return nullptr;
    switch (layer)
    {
    case UILayer::guessFromFlags:
        if (flags & flagPBR)
            return &context->dirtyListPBR;
        if (flags & flagRaw)
            return &context->dirtyListRaw;
        return nullptr;
    case UILayer::rawOnly:
        return &context->dirtyListRaw;
    }
    return nullptr;
}

} // namespace

void UIElement::setDirtyWhole(UILayer layer) noexcept
{
    if (DirtyRectList* list = chooseList(context, flags, layer))
        list->addRect(position);
}

void UIElement::setDirty(box2i rect, UILayer layer) noexcept
{
    // Element-local to window pixels: with position {100, 50, 300, 150}, rect {0, 0, 10, 10}
    // becomes {100, 50, 110, 60}. It may reach past the element; recomputeDirtyAreas clips it to
    // the editor only.
    if (DirtyRectList* list = chooseList(context, flags, layer))
        list->addRect(rect.translated(position.x0, position.y0));
}

void UIElement::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                          BoxArray dirtyRects) noexcept
{
    // Coordinates are relative to the cropped views, so the pattern is aligned to the element's
    // visible top-left corner, not the window.
    const RGBA dark{100, 100, 100, 0};
    const RGBA light{150, 150, 150, 0};
    const RGBA material{128, 25, 128, 255};
    for (const box2i& r : dirtyRects)
        for (int y = r.y0; y < r.y1; ++y)
        {
            RGBA* diffuse = diffuseMap.scanline(y);
            L16* depth = depthMap.scanline(y);
            RGBA* mat = materialMap.scanline(y);
            for (int x = r.x0; x < r.x1; ++x)
            {
                // Bit 3 of x ^ y flips every 8 pixels along either axis: (9, 0) gives 9 & 8 = 8,
                // dark; (3, 3) gives 0, light; (9, 9) gives 0, light.
                diffuse[x] = ((x ^ y) & 8) ? dark : light;
                depth[x] = L16{15000};
                mat[x] = material;
            }
        }
}

void UIElement::recomputeZOrderedChildren() noexcept
{
    zOrderedChildren.clear();
    for (UIElement* child : children)
        zOrderedChildren.pushBack(child);
    // Highest first; the stable sort keeps equal zOrder in the order of addition.
    grail_commonSort(zOrderedChildren.ptr(), static_cast<int>(zOrderedChildren.length()),
                     [](UIElement* const& a, UIElement* const& b) -> int {
                         return a->zOrder > b->zOrder ? -1 : (a->zOrder < b->zOrder ? 1 : 0);
                     });
}

bool UIElement::dispatchClickHere(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept
{
    if (!position.contains(x, y) || !onMouseClick(x - position.x0, y - position.y0, button, isDoubleClick, mstate))
        return false;
    if (context != nullptr)
    {
        if (context->dragged != nullptr)
        {
            // dragged is cleared before onStopDrag, so the handler never sees itself still
            // dragged; an element clicked while already dragged gets onStopDrag, then onBeginDrag.
            UIElement* previous = context->dragged;
            context->dragged = nullptr;
            previous->onStopDrag();
        }
        context->dragged = this;
        onBeginDrag();
        if (context->focused != this)
        {
            if (context->focused != nullptr)
                context->focused->onFocusExit();
            context->focused = this;
            onFocusEnter();
        }
    }
    return true;
}

// Asks children with zOrder at least this element's, highest first, then this element, then the
// children below it; the first that claims ends the search. Example: own zOrder 0 and children at
// 2, 0 and -1 are asked as 2, 0, this element, -1. Each child repeats this in its own subtree, and
// no position test guards the recursion, so a child outside its parent's rectangle can still be
// hit.
bool UIElement::mouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept
{
    recomputeZOrderedChildren();
    // Children are asked through an index: a handler may not add children, but the list is ours.
    for (size_t i = 0; i < zOrderedChildren.length(); ++i)
    {
        UIElement* child = zOrderedChildren[i];
        if (child->zOrder >= zOrder && child->mouseClick(x, y, button, isDoubleClick, mstate))
            return true;
    }
    if (dispatchClickHere(x, y, button, isDoubleClick, mstate))
        return true;
    for (size_t i = 0; i < zOrderedChildren.length(); ++i)
    {
        UIElement* child = zOrderedChildren[i];
        if (child->zOrder < zOrder && child->mouseClick(x, y, button, isDoubleClick, mstate))
            return true;
    }
    return false;
}

// Same order as mouseClick, but taking the wheel changes neither drag nor focus.
bool UIElement::mouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) noexcept
{
    recomputeZOrderedChildren();
    for (size_t i = 0; i < zOrderedChildren.length(); ++i)
    {
        UIElement* child = zOrderedChildren[i];
        if (child->zOrder >= zOrder && child->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate))
            return true;
    }
    if (position.contains(x, y) && onMouseWheel(x - position.x0, y - position.y0, wheelDeltaX, wheelDeltaY, mstate))
        return true;
    for (size_t i = 0; i < zOrderedChildren.length(); ++i)
    {
        UIElement* child = zOrderedChildren[i];
        if (child->zOrder < zOrder && child->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate))
            return true;
    }
    return false;
}

// Every element is visited, pointer inside or not, so each can send onMouseExit when the pointer
// leaves. The dragged element gets onMouseDrag first wherever the pointer is, so its local
// coordinates may be negative or past its size.
void UIElement::mouseMove(int x, int y, int dx, int dy, MouseState mstate) noexcept
{
    if (context != nullptr && context->dragged == this)
        onMouseDrag(x - position.x0, y - position.y0, dx, dy, mstate);
    for (UIElement* child : children)
        child->mouseMove(x, y, dx, dy, mstate);
    if (!position.contains(x, y))
    {
        if (mouseOver)
            onMouseExit();
        mouseOver = false;
        return;
    }
    if (!mouseOver)
        onMouseEnter();
    onMouseMove(x - position.x0, y - position.y0, dx, dy, mstate);
    mouseOver = true;
}

bool UIElement::keyDown(Key key) noexcept
{
    if (onKeyDown(key))
        return true;
    for (UIElement* child : children)
        if (child->keyDown(key))
            return true;
    return false;
}

bool UIElement::keyUp(Key key) noexcept
{
    if (onKeyUp(key))
        return true;
    for (UIElement* child : children)
        if (child->keyUp(key))
            return true;
    return false;
}

void UIElement::getDrawLists(Vec<UIElement*>& rawList, Vec<UIElement*>& pbrList) noexcept
{
    // A hidden element hides its whole subtree from both lists; an element with both flags goes
    // into both.
    if (!visible)
        return;
    if (flags & flagRaw)
        rawList.pushBack(this);
    if (flags & flagPBR)
        pbrList.pushBack(this);
    for (UIElement* child : children)
        child->getDrawLists(rawList, pbrList);
}

namespace {

// The element's rectangle inside a map of w x h; empty when it lies outside.
box2i validRect(const box2i& position, int w, int h) noexcept
{
    return position.intersection(box2i{0, 0, w, h});
}

// Keeps the parts of areas inside valid, relative to valid's top-left corner.
void clipAreas(BoxArray areas, const box2i& valid, Vec<box2i>& out) noexcept
{
    // out is cleared first, so the scratch vector holds only this call's areas. Example: valid
    // {100, 50, 200, 150} and area {90, 40, 120, 60} give {100, 50, 120, 60}, stored as {0, 0, 20,
    // 10}.
    out.clear();
    for (const box2i& a : areas)
    {
        const box2i inter = a.intersection(valid);
        if (!inter.empty())
            out.pushBack(inter.translated(-valid.x0, -valid.y0));
    }
}

} // namespace

void UIElement::renderRaw(ImageRef<RGBA> rawMap, BoxArray areas) noexcept
{
    const box2i valid = validRect(position, rawMap.w, rawMap.h);
    if (valid.empty())
        return;
    clipAreas(areas, valid, localRectsScratch);
    if (localRectsScratch.empty())
        return;
    onDrawRaw(crop(rawMap, valid.x0, valid.y0, valid.x1, valid.y1).toRef(), BoxArray(localRectsScratch));
}

void UIElement::renderPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                          BoxArray areas) noexcept
{
    // The diffuse size stands for all three maps, which doResize sizes alike.
    const box2i valid = validRect(position, diffuseMap.w, diffuseMap.h);
    if (valid.empty())
        return;
    clipAreas(areas, valid, localRectsScratch);
    if (localRectsScratch.empty())
        return;
    onDrawPBR(crop(diffuseMap, valid.x0, valid.y0, valid.x1, valid.y1).toRef(),
              crop(depthMap, valid.x0, valid.y0, valid.x1, valid.y1).toRef(),
              crop(materialMap, valid.x0, valid.y0, valid.x1, valid.y1).toRef(), BoxArray(localRectsScratch));
}

} // namespace nemra
