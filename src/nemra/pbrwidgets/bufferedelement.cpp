/*
 * Implements the buffered PBR element: the six images start empty and are sized at the first draw,
 * setDirty and setDirtyWhole raise needsRedraw, and onDrawPBR repaints the layers through
 * onDrawBufferedPBR when that flag or a size change asks for it, then blends each layer into the
 * editor's maps through its mask inside every dirty rectangle.
 */
#include "nemra/pbrwidgets/bufferedelement.h"


#include "nemra/core/nogc.h"

namespace nemra {

using vek::box2i;

UIBufferedElementPBR::UIBufferedElementPBR(UIContext* context, uint32_t flags) noexcept : UIElement(context, flags)
{
    // The images are created empty; onDrawPBR gives them the element's size before the first
    // paint.
    diffuseImage = mallocNew<OwnedImage<RGBA>>();
    depthImage = mallocNew<OwnedImage<L16>>();
    materialImage = mallocNew<OwnedImage<RGBA>>();
    diffuseOpacity = mallocNew<OwnedImage<L8>>();
    depthOpacity = mallocNew<OwnedImage<L8>>();
    materialOpacity = mallocNew<OwnedImage<L8>>();
}

UIBufferedElementPBR::~UIBufferedElementPBR() noexcept
{
    destroyAndFree(diffuseImage);
    destroyAndFree(depthImage);
    destroyAndFree(materialImage);
    destroyAndFree(diffuseOpacity);
    destroyAndFree(depthOpacity);
    destroyAndFree(materialOpacity);
}

void UIBufferedElementPBR::setDirtyWhole(UILayer layer) noexcept
{
    needsRedraw.store(true, std::memory_order_release);
    UIElement::setDirtyWhole(layer);
}

void UIBufferedElementPBR::setDirty(box2i rect, UILayer layer) noexcept
{
    needsRedraw.store(true, std::memory_order_release);
    UIElement::setDirty(rect, layer);
}

namespace {

template <class T>
void fillImage(OwnedImage<T>& image, T value) noexcept
{
    for (T& p : image.pixels())
        p = value;
}

} // namespace

void UIBufferedElementPBR::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                                     BoxArray dirtyRects) noexcept
{
    // A negative width or height gives empty layers, and then every dirty rectangle is skipped
    // because x1 can be at most 0.
    const int32_t W = position.width() > 0 ? position.width() : 0;
    const int32_t H = position.height() > 0 ? position.height() : 0;
    bool resized = false;
    // The six images are resized only here and only together, so checking one stands for all.
    if (diffuseImage->width() != W || diffuseImage->height() != H)
    {
        resized = true;
        diffuseImage->size(W, H);
        depthImage->size(W, H);
        materialImage->size(W, H);
        diffuseOpacity->size(W, H);
        depthOpacity->size(W, H);
        materialOpacity->size(W, H);
    }
    // Taken before painting: a request that arrives during the paint stays raised for the next draw.
    const bool requested = needsRedraw.exchange(false, std::memory_order_acq_rel);
    // A resize repaints even without a pending request, so the layers are reset and painted at
    // their new size before any blend reads them.
    if (requested || resized)
    {
        fillImage(*diffuseOpacity, L8{0});
        fillImage(*depthOpacity, L8{0});
        fillImage(*materialOpacity, L8{0});
        fillImage(*diffuseImage, RGBA{128, 128, 128, 0});
        fillImage(*depthImage, L16{15000});
        fillImage(*materialImage, RGBA{128, 255, 128, 255});
        onDrawBufferedPBR(diffuseImage->toRef(), depthImage->toRef(), materialImage->toRef(), diffuseOpacity->toRef(),
                          depthOpacity->toRef(), materialOpacity->toRef());
    }

    // The maps are cropped to the visible part of the element; where the element reaches past the
    // editor's left or top edge, that part starts inside the element's own images.
    const int32_t ox = position.x0 < 0 ? -position.x0 : 0;
    const int32_t oy = position.y0 < 0 ? -position.y0 : 0;
    for (const box2i& r : dirtyRects)
    {
        // Each rectangle is clipped to the maps and to what remains of the element's images after
        // the ox, oy shift; with position.x0 = -30 and width 100, ox is 30, map column x reads
        // image column x + 30, and x1 stops at 70.
        const int32_t x0 = r.x0 < 0 ? 0 : r.x0;
        const int32_t y0 = r.y0 < 0 ? 0 : r.y0;
        int32_t x1 = r.x1;
        int32_t y1 = r.y1;
        if (x1 > diffuseMap.w)
            x1 = diffuseMap.w;
        if (y1 > diffuseMap.h)
            y1 = diffuseMap.h;
        if (x1 > W - ox)
            x1 = W - ox;
        if (y1 > H - oy)
            y1 = H - oy;
        if (x0 >= x1 || y0 >= y1)
            continue;
        for (int32_t y = y0; y < y1; ++y)
        {
            const RGBA* s = diffuseImage->scanline(y + oy) + ox;
            const L8* m = diffuseOpacity->scanline(y + oy) + ox;
            RGBA* d = diffuseMap.scanline(y);
            for (int32_t x = x0; x < x1; ++x)
            {
                const uint32_t a = m[x].l;
                // A zero mask leaves the map pixel as it was; a full mask of 255 writes the
                // layer's value exactly, since (255 * s + 127) / 255 = s.
                if (a == 0)
                    continue;
                d[x].r = blendMasked8(s[x].r, d[x].r, a);
                d[x].g = blendMasked8(s[x].g, d[x].g, a);
                d[x].b = blendMasked8(s[x].b, d[x].b, a);
                d[x].a = blendMasked8(s[x].a, d[x].a, a);
            }
        }
        // Depth uses the 16-bit blend, where the 8-bit mask is widened by 257 so that 255 becomes
        // 65535.
        for (int32_t y = y0; y < y1; ++y)
        {
            const L16* s = depthImage->scanline(y + oy) + ox;
            const L8* m = depthOpacity->scanline(y + oy) + ox;
            L16* d = depthMap.scanline(y);
            for (int32_t x = x0; x < x1; ++x)
            {
                const uint32_t a = m[x].l;
                if (a != 0)
                    d[x].l = blendMasked16(s[x].l, d[x].l, a);
            }
        }
        // Material blends like diffuse, all four channels through its own mask.
        for (int32_t y = y0; y < y1; ++y)
        {
            const RGBA* s = materialImage->scanline(y + oy) + ox;
            const L8* m = materialOpacity->scanline(y + oy) + ox;
            RGBA* d = materialMap.scanline(y);
            for (int32_t x = x0; x < x1; ++x)
            {
                const uint32_t a = m[x].l;
                if (a == 0)
                    continue;
                d[x].r = blendMasked8(s[x].r, d[x].r, a);
                d[x].g = blendMasked8(s[x].g, d[x].g, a);
                d[x].b = blendMasked8(s[x].b, d[x].b, a);
                d[x].a = blendMasked8(s[x].a, d[x].a, a);
            }
        }
    }
}

UIBufferedElementRaw::UIBufferedElementRaw(UIContext* context, uint32_t flags) noexcept : UIElement(context, flags)
{
    // The raw counterpart only allocates its two images here and frees them in the destructor.
    rawImage = mallocNew<OwnedImage<RGBA>>();
    opacityImage = mallocNew<OwnedImage<L8>>();
}

UIBufferedElementRaw::~UIBufferedElementRaw() noexcept
{
    destroyAndFree(rawImage);
    destroyAndFree(opacityImage);
}

} // namespace nemra
