#include "nemra/pbrwidgets/bufferedelement.h"


#include "nemra/core/nogc.h"

namespace nemra {

using vek::box2i;

UIBufferedElementPBR::UIBufferedElementPBR(UIContext* context, uint32_t flags) noexcept : UIElement(context, flags)
{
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

inline void blendPixel(RGBA& d, RGBA s, uint32_t m) noexcept
{
    d.r = blendMasked8(s.r, d.r, m);
    d.g = blendMasked8(s.g, d.g, m);
    d.b = blendMasked8(s.b, d.b, m);
    d.a = blendMasked8(s.a, d.a, m);
}

inline void blendPixel(L16& d, L16 s, uint32_t m) noexcept { d.l = blendMasked16(s.l, d.l, m); }

// One layer over one rectangle of the map; the element's pixel (x + ox, y + oy) goes to the map's
// (x, y). A pixel whose mask is 0 keeps the map's value.
template <class T>
void blendLayer(const ImageRef<T>& map, const OwnedImage<T>& image, const OwnedImage<L8>& mask, box2i area, int32_t ox,
                int32_t oy) noexcept
{
    for (int32_t y = area.y0; y < area.y1; ++y)
    {
        const T* s = image.scanline(y + oy) + ox;
        const L8* m = mask.scanline(y + oy) + ox;
        T* d = map.scanline(y);
        for (int32_t x = area.x0; x < area.x1; ++x)
        {
            if (m[x].l != 0)
                blendPixel(d[x], s[x], m[x].l);
        }
    }
}

} // namespace

void UIBufferedElementPBR::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                                     BoxArray dirtyRects) noexcept
{
    const int32_t W = position.width() > 0 ? position.width() : 0;
    const int32_t H = position.height() > 0 ? position.height() : 0;
    bool resized = false;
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
        const box2i area{x0, y0, x1, y1};
        blendLayer(diffuseMap, *diffuseImage, *diffuseOpacity, area, ox, oy);
        blendLayer(depthMap, *depthImage, *depthOpacity, area, ox, oy);
        blendLayer(materialMap, *materialImage, *materialOpacity, area, ox, oy);
    }
}

UIBufferedElementRaw::UIBufferedElementRaw(UIContext* context, uint32_t flags) noexcept : UIElement(context, flags)
{
    rawImage = mallocNew<OwnedImage<RGBA>>();
    opacityImage = mallocNew<OwnedImage<L8>>();
}

UIBufferedElementRaw::~UIBufferedElementRaw() noexcept
{
    destroyAndFree(rawImage);
    destroyAndFree(opacityImage);
}

} // namespace nemra
