/*
 * Composes the editor's picture: GUIGraphics is the root element and owns the shared context, a
 * thread pool, the diffuse, depth and material pyramids and two window-sized buffers, while its
 * WindowListener forwards the window's events to it. The window calls doResize to size the
 * buffers, recomputeDirtyAreas to turn the context's dirty lists into clipped, disjoint areas, and
 * doDraw to paint them. doDraw draws PBR elements into level 0 of the maps, regenerates the
 * diffuse and depth pyramids, composites lit tiles into the lit buffer, copies the changed areas
 * into the window buffer, draws raw elements over them and reorders bytes for the window. Drawing
 * runs on the pool in batches, serially when few pixels are involved.
 */
#include "nemra/gui/graphics.h"

#include <cstring>
#include <emmintrin.h>

#include "nemra/core/fpcontrol.h"
#include "nemra/core/nogc.h"
#include "nemra/core/sort.h"

namespace nemra {

using vek::box2i;

namespace {

constexpr size_t kBufferAlignment = 16;

// Pyramid depths: the diffuse map feeds the glow (levels 1 to 5), the depth map the cavity term (1 to 4).
constexpr int kDiffuseMaxLevel = 5;
constexpr int kDepthMaxLevel = 4;
constexpr int kMaterialMaxLevel = 0;

// Skipped when the image has no pixels, so memset is never handed an empty image's pointer.
void clearImage(OwnedImage<RGBA>& image) noexcept
{
    const PixelSpan<RGBA> px = image.pixels();
    if (px.length != 0)
        std::memset(static_cast<void*>(px.ptr), 0, px.length * sizeof(RGBA));
}

void clearImage(OwnedImage<L16>& image) noexcept
{
    const PixelSpan<L16> px = image.pixels();
    if (px.length != 0)
        std::memset(static_cast<void*>(px.ptr), 0, px.length * sizeof(L16));
}

// Every level is zeroed, so nothing drawn at the old size survives in the upper levels either.
template <class T>
void clearPyramid(Mipmap<T>& pyramid) noexcept
{
    for (size_t i = 0; i < pyramid.numLevels(); ++i)
        clearImage(pyramid.level(i));
}

} // namespace

// The base gets a null context because ownedContext is made only in the body; context is set right
// after, so elements built later can share it.
GUIGraphics::GUIGraphics(int width, int height, uint32_t flags) noexcept : UIElement(nullptr, flags)
{
    compositor = mallocNew<PBRCompositor>();
    ownedContext = mallocNew<UIContext>();
    context = ownedContext;
    windowListener = mallocNew<WindowListener>(this);
    // As many workers as the system reports processors, at most two.
    threadPool = mallocNew<ThreadPool>(0, 2, 0);
    requestedWidth = width;
    requestedHeight = height;
    diffuseMap = mallocNew<Mipmap<RGBA>>();
    depthMap = mallocNew<Mipmap<L16>>();
    materialMap = mallocNew<Mipmap<RGBA>>();
}

GUIGraphics::~GUIGraphics() noexcept
{
    // The window is destroyed first, while the listener it was given still exists; the listener is
    // freed near the end.
    closeUI();
    // The widgets go first: their destructors may still reach the context (dirty lists, focus) and
    // the parameters they listen to.
    for (UIElement* child : children)
        destroyAndFree(child);
    children.clear();
    destroyAndFree(ownedContext);
    ownedContext = nullptr;
    context = nullptr;
    destroyAndFree(threadPool);
    threadPool = nullptr;
    destroyAndFree(compositor);
    compositor = nullptr;
    destroyAndFree(diffuseMap);
    destroyAndFree(materialMap);
    destroyAndFree(depthMap);
    diffuseMap = nullptr;
    materialMap = nullptr;
    depthMap = nullptr;
    destroyAndFree(windowListener);
    windowListener = nullptr;
    // Released with the alignment doResize allocated them with.
    alignedRelease(litBuffer, kBufferAlignment);
    alignedRelease(windowBuffer, kBufferAlignment);
    litBuffer = nullptr;
    windowBuffer = nullptr;
}

void* GUIGraphics::openUI(void* parentInfo, void* controlInfo, DAW, GraphicsBackend backend) noexcept
{
    // A second open without a close replaces the window.
    closeUI();
    window = createWindow(WindowUsage::pluginWindow, parentInfo, controlInfo, windowListener,
                          static_cast<WindowBackend>(backend), requestedWidth, requestedHeight);
    // position becomes the requested size, then the root marks itself dirty on the list its own
    // flags choose, nowhere when it has neither flagPBR nor flagRaw.
    reflow(box2i{0, 0, requestedWidth, requestedHeight});
    setDirtyWhole(UILayer::guessFromFlags);
    // Without a back-end (Linux) the editor still lays out and waits for a window of the caller's
    // own to drive its listener. A window the platform refused leaves the editor closed.
    return window != nullptr ? window->systemHandle() : nullptr;
}

void GUIGraphics::closeUI() noexcept
{
    if (window != nullptr)
    {
        destroyAndFree(window);
        window = nullptr;
    }
}

void GUIGraphics::getGUISize(int* width, int* height) noexcept
{
    if (width != nullptr)
        *width = requestedWidth;
    if (height != nullptr)
        *height = requestedHeight;
}

void GUIGraphics::setUpdateMargin(int margin) noexcept
{
    // Read by recomputeDirtyAreas, so a new margin applies from the next recomputation.
    updateMargin = margin;
}

namespace {

// A view of one of the two window-sized buffers: rows packed without gaps.
ImageRef<RGBA> packedView(RGBA* pixels, int32_t width, int32_t height) noexcept
{
    ImageRef<RGBA> v;
    // Before the first resize, or at zero size, the buffers are null and the view stays
    // default-constructed.
    if (pixels == nullptr)
        return v;
    v.w = width;
    v.h = height;
    // The pitch is exactly one row of pixels, matching the width times height that doResize
    // allocates.
    v.pitch = static_cast<size_t>(width) * sizeof(RGBA);
    v.pixels = pixels;
    return v;
}

} // namespace

ImageRef<RGBA> GUIGraphics::windowBufferView() const noexcept
{
    return packedView(windowBuffer, _bufferWidth, _bufferHeight);
}

ImageRef<RGBA> GUIGraphics::litBufferView() const noexcept
{
    return packedView(litBuffer, _bufferWidth, _bufferHeight);
}

ImageRef<RGBA> GUIGraphics::doResize(int width, int height) noexcept
{
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    requestedWidth = width;
    requestedHeight = height;
    // Layout is redone on every call, even when the buffers keep their size.
    reflow(box2i{0, 0, width, height});

    // A missing window buffer counts as a change, so a zero-sized editor, which never gets one,
    // rebuilds on each resize.
    const bool changed = width != _bufferWidth || height != _bufferHeight || windowBuffer == nullptr;
    if (changed)
    {
        diffuseMap->size(kDiffuseMaxLevel, width, height);
        depthMap->size(kDepthMaxLevel, width, height);
        materialMap->size(kMaterialMaxLevel, width, height);
        clearPyramid(*diffuseMap);
        clearPyramid(*depthMap);
        clearPyramid(*materialMap);

        // With 4-byte pixels (as reorderComponents reads them), 400 x 300 gives 480000 bytes per
        // buffer.
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(RGBA);
        alignedRelease(litBuffer, kBufferAlignment);
        alignedRelease(windowBuffer, kBufferAlignment);
        litBuffer = nullptr;
        windowBuffer = nullptr;
        _bufferWidth = width;
        _bufferHeight = height;
        // At zero width or height both buffers stay null and doDraw returns early.
        if (bytes != 0)
        {
            litBuffer = static_cast<RGBA*>(alignedRealloc(nullptr, bytes, kBufferAlignment));
            windowBuffer = static_cast<RGBA*>(alignedRealloc(nullptr, bytes, kBufferAlignment));
            std::memset(static_cast<void*>(litBuffer), 0, bytes);
            std::memset(static_cast<void*>(windowBuffer), 0, bytes);
        }

        // New buffers hold nothing yet: the whole editor is drawn again, by the very next paint (a
        // platform may paint after a resize without a tick in between). The areas gathered for the old
        // size are derived again for the new one, so no list reaches past the new buffers.
        ownedContext->dirtyListPBR.addRect(box2i{0, 0, width, height});
        recomputeDirtyAreas();
    }
    return windowBufferView();
}

void GUIGraphics::clipToEditor(Vec<box2i>& rects) const noexcept
{
    // Intersects each rectangle with the editor and compacts the survivors to the front, in order.
    // Example: editor 400 x 300 turns {390, 10, 420, 20} into {390, 10, 400, 20} and drops {500,
    // 0, 510, 5}.
    const box2i editor{0, 0, requestedWidth, requestedHeight};
    size_t kept = 0;
    for (size_t i = 0; i < rects.length(); ++i)
    {
        const box2i r = rects[i].intersection(editor);
        if (!r.empty())
            rects[kept++] = r;
    }
    rects.resize(kept);
}

void GUIGraphics::recomputeDirtyAreas() noexcept
{
    // pullAllRectangles appends, so areas pulled earlier and not yet drawn (doDraw clears them)
    // are merged with the new ones.
    ownedContext->dirtyListRaw.pullAllRectangles(rawRects);
    ownedContext->dirtyListPBR.pullAllRectangles(pbrRects);

    // An element may mark an area reaching beyond itself, and beyond the editor: nothing outside
    // the editor is drawn, copied or lit.
    clipToEditor(rawRects);
    clipToEditor(pbrRects);

    scratchRects.clear();
    removeOverlappingAreas(rawRects, scratchRects);
    rawRects.clear();
    for (const box2i& r : scratchRects)
        rawRects.pushBack(r);

    scratchRects.clear();
    removeOverlappingAreas(pbrRects, scratchRects);
    pbrRects.clear();
    for (const box2i& r : scratchRects)
        pbrRects.pushBack(r);

    // PBR areas grow by updateMargin on each side and are clamped to the editor, so a band around
    // each change is composited again. Example: W 400, m 8, {2, 10, 50, 20} gives {0, 2, 58, 28}.
    const int W = requestedWidth, H = requestedHeight, m = updateMargin;
    auto mn = [](int a, int b) { return a < b ? a : b; };
    auto mx = [](int a, int b) { return a > b ? a : b; };
    compositeRects.clear();
    for (const box2i& r : pbrRects)
        compositeRects.pushBack(box2i{mn(W, mx(0, r.x0 - m)), mn(H, mx(0, r.y0 - m)), mx(0, mn(W, r.x1 + m)),
                                      mx(0, mn(H, r.y1 + m))});

    compositeRectsDisjoint.clear();
    removeOverlappingAreas(compositeRects, compositeRectsDisjoint);

    // The grown PBR areas plus the raw ones: everywhere the window buffer is refreshed from the
    // lit buffer and raw elements draw again. displayRects keeps overlaps for getDirtyRectangle's
    // bounding box.
    displayRects.clear();
    for (const box2i& r : compositeRects)
        displayRects.pushBack(r);
    for (const box2i& r : rawRects)
        displayRects.pushBack(r);

    displayRectsDisjoint.clear();
    removeOverlappingAreas(displayRects, displayRectsDisjoint);
}

void GUIGraphics::recomputeDrawLists() noexcept
{
    // Rebuilt on each draw, so visibility and zOrder changes since the last frame take effect.
    rawDrawList.clear();
    pbrDrawList.clear();
    getDrawLists(rawDrawList, pbrDrawList);
    // Ascending and stable: lower zOrder draws first, equal zOrder keeps pre-order, and later
    // elements paint over earlier ones.
    auto byZOrder = [](UIElement* const& a, UIElement* const& b) -> int {
        return a->zOrder < b->zOrder ? -1 : (a->zOrder > b->zOrder ? 1 : 0);
    };
    grail_commonSort(rawDrawList.ptr(), static_cast<int>(rawDrawList.length()), byZOrder);
    grail_commonSort(pbrDrawList.ptr(), static_cast<int>(pbrDrawList.length()), byZOrder);
}

namespace {

// The pixels of the areas that an element at position draws, within a w x h map.
int64_t pixelsUnder(const box2i& position, BoxArray areas, int w, int h) noexcept
{
    // Counts only the areas' pixels inside the element and the map, the part renderRaw and
    // renderPBR hand to the hooks.
    const box2i valid = position.intersection(box2i{0, 0, w, h});
    int64_t n = 0;
    if (valid.empty())
        return 0;
    for (const box2i& a : areas)
    {
        const box2i inter = a.intersection(valid);
        if (!inter.empty())
            n += int64_t(inter.width()) * inter.height();
    }
    return n;
}

int64_t pixelsOf(BoxArray areas) noexcept
{
    int64_t n = 0;
    for (const box2i& a : areas)
        if (!a.empty())
            n += int64_t(a.width()) * a.height();
    return n;
}

} // namespace

template <class Task>
void GUIGraphics::runStep(int count, int64_t pixels, Task&& task) noexcept
{
    // Below minParallelPixels a multi-task step runs on the calling thread in index order; a
    // single task still goes through the pool.
    if (count > 1 && pixels < minParallelPixels)
    {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    threadPool->parallelFor(count, task);
}

template <class Draw>
void GUIGraphics::drawInBatches(Vec<UIElement*>& list, BoxArray areas, Draw&& draw) noexcept
{
    // Splits the ordered list into runs of consecutive elements whose positions do not overlap;
    // each run is drawn in parallel and runs follow one another, so overlapping elements keep
    // their order. Example: A {0, 0, 10, 10}, B {20, 0, 30, 10}, C {5, 5, 25, 8} give batches {A,
    // B} and {C}, since C overlaps A.
    const size_t n = list.length();
    size_t s = 0;
    while (s < n)
    {
        size_t k = 1;
        while (s + k < n)
        {
            const box2i next = list[s + k]->position;
            bool overlaps = false;
            for (size_t j = s; j < s + k && !overlaps; ++j)
                overlaps = !next.intersection(list[j]->position).empty();
            if (overlaps)
                break;
            ++k;
        }
        UIElement** batch = list.ptr() + s;
        int64_t pixels = 0;
        // Counting stops once the threshold is reached; runStep only needs to know whether it was.
        for (size_t j = 0; j < k && pixels < minParallelPixels; ++j)
            pixels += pixelsUnder(batch[j]->position, areas, _bufferWidth, _bufferHeight);
        runStep(static_cast<int>(k), pixels, [&](int j) {
            // Workers start with the system's floating-point state: every task runs with the guarded
            // one, so a picture does not depend on which thread drew it.
            HostEntryScope guard(withoutCpuid);
            draw(batch[j]);
        });
        s += k;
    }
}

void GUIGraphics::redrawElementsPBR() noexcept
{
    if (pbrRects.empty())
        return;
    // Elements draw into level 0 only; regenerateMipmaps derives the rest.
    const ImageRef<RGBA> diffuse = diffuseMap->level(0).toRef();
    const ImageRef<L16> depth = depthMap->level(0).toRef();
    const ImageRef<RGBA> material = materialMap->level(0).toRef();
    // The clipped, disjoint PBR areas, without the margin.
    const BoxArray areas(pbrRects);
    drawInBatches(pbrDrawList, areas, [&](UIElement* e) { e->renderPBR(diffuse, depth, material, areas); });
}

void GUIGraphics::redrawElementsRaw() noexcept
{
    // Raw elements are redrawn over every display area, since doDraw has just copied lit pixels
    // over whatever they drew there.
    if (displayRectsDisjoint.empty())
        return;
    const ImageRef<RGBA> raw = windowBufferView();
    const BoxArray areas(displayRectsDisjoint);
    drawInBatches(rawDrawList, areas, [&](UIElement* e) { e->renderRaw(raw, areas); });
}

void GUIGraphics::regenerateMipmaps() noexcept
{
    if (pbrRects.empty())
        return;
    // One working copy per pyramid: each pass replaces every rectangle with its area on the next
    // level, and the two jobs run at once.
    mipmapRectsDiffuse.clear();
    mipmapRectsDepth.clear();
    for (const box2i& r : pbrRects)
    {
        mipmapRectsDiffuse.pushBack(r);
        mipmapRectsDepth.pushBack(r);
    }
    // The diffuse and depth pyramids are independent, hence two tasks; the material map has a
    // single level and gets no mipmaps.
    runStep(2, pixelsOf(BoxArray(pbrRects)), [this](int job) {
        HostEntryScope guard(withoutCpuid);
        if (job == 0)
        {
            // Level 1 premultiplies the colour by the emissive alpha: only emissive parts glow.
            for (size_t i = 1; i < diffuseMap->numLevels(); ++i)
            {
                const MipmapQuality q = i == 1 ? MipmapQuality::boxAlphaCovIntoPremul : MipmapQuality::cubic;
                for (box2i& r : mipmapRectsDiffuse)
                    r = diffuseMap->generateNextLevel(q, r, static_cast<int32_t>(i));
            }
        }
        else
        {
            for (size_t i = 1; i < depthMap->numLevels(); ++i)
            {
                // Depth levels 1 and 2 use box filtering, higher ones cubic.
                const MipmapQuality q = i <= 2 ? MipmapQuality::box : MipmapQuality::cubic;
                for (box2i& r : mipmapRectsDepth)
                    r = depthMap->generateNextLevel(q, r, static_cast<int32_t>(i));
            }
        }
    });
}

void GUIGraphics::compositeGUI(ImageRef<RGBA> wfb, WindowPixelFormat pf) noexcept
{
    compositeTiles.clear();
    // 128 x 128 tiles over the disjoint composite areas give the pool many independent tasks.
    tileAreas(BoxArray(compositeRectsDisjoint), 128, 128, compositeTiles);
    const Mipmap<RGBA>& skybox = *ownedContext->skybox;
    runStep(static_cast<int>(compositeTiles.length()), pixelsOf(BoxArray(compositeTiles)), [&](int k) {
        HostEntryScope guard(withoutCpuid);
        compositor->compositeTile(wfb, pf, compositeTiles[static_cast<size_t>(k)], *diffuseMap, *materialMap,
                                  *depthMap, skybox);
    });
}

// Converts the window buffer in the display areas from RGBA bytes to the window's format, forcing
// alpha to 255: four pixels per SSE step, then one at a time for the rest of the row, with
// unaligned loads since rows start at any x.
void GUIGraphics::reorderComponents(WindowPixelFormat pf) noexcept
{
    const ImageRef<RGBA> view = windowBufferView();
    // Pixels as little-endian words: RGBA in memory is 0xAABBGGRR.
    for (const box2i& r : displayRectsDisjoint)
    {
        for (int y = r.y0; y < r.y1; ++y)
        {
            uint32_t* row = reinterpret_cast<uint32_t*>(view.scanline(y));
            int x = r.x0;
            const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
            const __m128i greenAlpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
            const __m128i low = _mm_set1_epi32(0xFF);
            switch (pf)
            {
            // Swaps red and blue: 0x80112233 (A 80, B 11, G 22, R 33) becomes 0xFF332211.
            case WindowPixelFormat::BGRA8:
                for (; x + 4 <= r.x1; x += 4)
                {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                    const __m128i rb = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                    _mm_slli_epi32(_mm_and_si128(v, low), 16));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                                     _mm_or_si128(_mm_or_si128(_mm_and_si128(v, greenAlpha), rb), alpha));
                }
                for (; x < r.x1; ++x)
                {
                    const uint32_t v = row[x];
                    row[x] = (v & 0x0000FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16) | 0xFF000000u;
                }
                break;
            // A left shift by 8 leaves the bytes as A, R, G, B in memory: 0x80112233 becomes
            // 0x112233FF.
            case WindowPixelFormat::ARGB8:
                for (; x + 4 <= r.x1; x += 4)
                {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(_mm_slli_epi32(v, 8), low));
                }
                for (; x < r.x1; ++x)
                    row[x] = (row[x] << 8) | 0xFFu;
                break;
            // Byte order already matches; only alpha is forced.
            case WindowPixelFormat::RGBA8:
                for (; x + 4 <= r.x1; x += 4)
                {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(v, alpha));
                }
                for (; x < r.x1; ++x)
                    row[x] |= 0xFF000000u;
                break;
            default:
                break;
            }
        }
    }
}

void GUIGraphics::doDraw(WindowPixelFormat pf) noexcept
{
    // Nothing to draw into before the window gave the editor its size.
    if (windowBuffer == nullptr || _bufferWidth != requestedWidth || _bufferHeight != requestedHeight)
        return;

    // Order matters: PBR drawing fills level 0, mipmaps read it, compositing reads the pyramids
    // into the lit buffer, the copy moves lit pixels into the window buffer, and raw drawing and
    // reordering work on the window buffer last.
    recomputeDrawLists();
    redrawElementsPBR();
    regenerateMipmaps();
    compositeGUI(litBufferView(), pf);

    for (const box2i& r : displayRectsDisjoint)
    {
        if (r.y1 - r.y0 <= 0 || r.x1 - r.x0 <= 0)
            continue;
        const size_t bytes = static_cast<size_t>(r.x1 - r.x0) * sizeof(RGBA);
        for (int y = r.y0; y < r.y1; ++y)
        {
            // Rows are packed, so pixel (x, y) sits at y * width + x: with width 400, (5, 3) is at
            // 1205.
            const size_t offset = static_cast<size_t>(y) * static_cast<size_t>(_bufferWidth) + static_cast<size_t>(r.x0);
            std::memcpy(windowBuffer + offset, litBuffer + offset, bytes);
        }
    }

    redrawElementsRaw();
    reorderComponents(pf);

    // Only these two are cleared; the derived display areas stay for getDirtyRectangle until the
    // next recomputeDirtyAreas. An early return above leaves everything pending.
    rawRects.clear();
    pbrRects.clear();
}

bool GUIGraphics::WindowListener::onMouseClick(int x, int y, MouseButton mb, bool isDoubleClick,
                                               MouseState mstate) noexcept
{
    // A click no element claims clears focus; focused is set to null before onFocusExit, as in
    // dispatchClickHere.
    const bool taken = graphics->mouseClick(x, y, static_cast<int>(mb), isDoubleClick, mstate);
    UIContext* ctx = graphics->ownedContext;
    if (!taken && ctx->focused != nullptr)
    {
        UIElement* previous = ctx->focused;
        ctx->focused = nullptr;
        previous->onFocusExit();
    }
    return taken;
}

// Any button's release ends the drag, and the event always counts as handled.
bool GUIGraphics::WindowListener::onMouseRelease(int, int, MouseButton, MouseState) noexcept
{
    UIContext* ctx = graphics->ownedContext;
    if (ctx->dragged != nullptr)
    {
        UIElement* previous = ctx->dragged;
        ctx->dragged = nullptr;
        previous->onStopDrag();
    }
    return true;
}

bool GUIGraphics::WindowListener::onMouseWheel(int x, int y, int wheelDeltaX, int wheelDeltaY,
                                               MouseState mstate) noexcept
{
    return graphics->mouseWheel(x, y, wheelDeltaX, wheelDeltaY, mstate);
}

void GUIGraphics::WindowListener::onMouseMove(int x, int y, int dx, int dy, MouseState mstate) noexcept
{
    graphics->mouseMove(x, y, dx, dy, mstate);
}

bool GUIGraphics::WindowListener::onKeyDown(Key key) noexcept
{
    // The focused element sees the key first; otherwise the whole tree is walked from the root.
    UIElement* focused = graphics->ownedContext->focused;
    if (focused != nullptr && focused->onKeyDown(key))
        return true;
    return graphics->keyDown(key);
}

bool GUIGraphics::WindowListener::onKeyUp(Key key) noexcept
{
    UIElement* focused = graphics->ownedContext->focused;
    if (focused != nullptr && focused->onKeyUp(key))
        return true;
    return graphics->keyUp(key);
}

void GUIGraphics::WindowListener::onDraw(WindowPixelFormat pf) noexcept
{
    graphics->doDraw(pf);
}

ImageRef<RGBA> GUIGraphics::WindowListener::onResized(int width, int height) noexcept
{
    return graphics->doResize(width, height);
}

void GUIGraphics::WindowListener::recomputeDirtyAreas() noexcept
{
    graphics->recomputeDirtyAreas();
}

box2i GUIGraphics::WindowListener::getDirtyRectangle() noexcept
{
    return boundingBox(BoxArray(graphics->displayRects));
}

void GUIGraphics::WindowListener::onMouseCaptureCancelled() noexcept
{
    // A lost capture ends the drag like a release; onMouseRelease ignores its arguments.
    onMouseRelease(0, 0, MouseButton::left, MouseState{});
}

void GUIGraphics::WindowListener::onAnimate(double dt, double time) noexcept
{
    graphics->animate(dt, time);
}

} // namespace nemra
