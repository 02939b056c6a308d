#pragma once
// The element tree of an editor: a rectangle with children, drawn on the PBR layer (into the maps that
// are lit afterwards), on the raw layer (over the lit picture) or both, receiving mouse, key and
// animation events.
//
// Threads: setDirty and setDirtyWhole may be called from any thread, the audio thread included. Tree
// structure, dispatch, focus and drag belong to the user-interface thread. renderRaw and renderPBR run
// on the editor's workers, never for two overlapping elements at once.

#include <cstdint>

#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/gui/boxlist.h"
#include "nemra/window/window.h"
#include "vek/math/box.h"

namespace nemra {

class UIContext;

// Element flags, given at construction.
enum : uint32_t
{
    flagRaw = 1,      // draws on the raw layer: onDrawRaw onto the window buffer, after lighting
    flagPBR = 2,      // draws on the PBR layer: onDrawPBR into the diffuse, depth and material maps
    flagAnimated = 4, // receives onAnimate on every tick
};

// Which dirty list a rectangle goes to.
enum class UILayer : int32_t
{
    guessFromFlags = 0, // the PBR list with flagPBR, else the raw list with flagRaw, else nowhere
    rawOnly = 1,        // always the raw list
};

class UIElement
{
public:
    UIElement(UIContext* context, uint32_t flags) noexcept;
    // Ends every child first (depth first).
    virtual ~UIElement() noexcept;
    UIElement(const UIElement&) = delete;
    UIElement& operator=(const UIElement&) = delete;

    // Sets the child's parent and appends it; the element owns it from then on.
    void appendChild(UIElement* child) noexcept;

    // Positions in handlers are element-local (pointer minus position's top-left corner).
    virtual void reflow(vek::box2i availableSpace) noexcept;
    virtual bool onMouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept;
    virtual bool onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) noexcept;
    virtual void onMouseMove(int x, int y, int dx, int dy, MouseState mstate) noexcept;
    virtual void onBeginDrag() noexcept;
    virtual void onMouseDrag(int x, int y, int dx, int dy, MouseState mstate) noexcept;
    virtual void onStopDrag() noexcept;
    virtual void onMouseEnter() noexcept;
    virtual void onMouseExit() noexcept;
    virtual void onFocusEnter() noexcept;
    virtual void onFocusExit() noexcept;
    virtual bool onKeyDown(Key key) noexcept;
    virtual bool onKeyUp(Key key) noexcept;
    // onAnimate of this element when it has flagAnimated, then animate of every child in order.
    virtual void animate(double dt, double time) noexcept;
    // Any thread. Marks position dirty on the list the layer chooses.
    virtual void setDirtyWhole(UILayer layer = UILayer::guessFromFlags) noexcept;
    // Any thread. Marks rect (element-local, not clipped to the element) dirty.
    virtual void setDirty(vek::box2i rect, UILayer layer = UILayer::guessFromFlags) noexcept;
    // The views are cropped to the element's visible rectangle; dirtyRects are relative to that crop.
    virtual void onDrawRaw(ImageRef<RGBA> rawMap, BoxArray dirtyRects) noexcept;
    // Default: an 8 x 8 grey checkerboard, depth 15000, a plain material.
    virtual void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                           BoxArray dirtyRects) noexcept;
    virtual void onAnimate(double dt, double time) noexcept;

    // Dispatch, from the editor root; x and y in window pixels. User-interface thread.
    bool mouseClick(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept;
    bool mouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY, MouseState mstate) noexcept;
    void mouseMove(int x, int y, int dx, int dy, MouseState mstate) noexcept;
    bool keyDown(Key key) noexcept;
    bool keyUp(Key key) noexcept;

    // Appends the visible part of the subtree, in pre-order, to the two lists.
    void getDrawLists(Vec<UIElement*>& rawList, Vec<UIElement*>& pbrList) noexcept;
    // Clip the areas (disjoint, window pixels) to the element and the map, and call the drawing hook.
    void renderRaw(ImageRef<RGBA> rawMap, BoxArray areas) noexcept;
    void renderPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray areas) noexcept;

    // children sorted by zOrder from highest to lowest, equal zOrder in the order of addition.
    void recomputeZOrderedChildren() noexcept;

    UIElement* parent = nullptr;
    vek::box2i position{};
    Vec<UIElement*> children;
    bool visible = true;
    uint32_t flags = 0;
    int32_t zOrder = 0;
    UIContext* context = nullptr;
    bool mouseOver = false;
    Vec<vek::box2i> localRectsScratch;
    Vec<UIElement*> zOrderedChildren;

private:
    bool dispatchClickHere(int x, int y, int button, bool isDoubleClick, MouseState mstate) noexcept;
};

} // namespace nemra
