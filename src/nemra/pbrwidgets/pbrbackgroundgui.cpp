#include "nemra/pbrwidgets/pbrbackgroundgui.h"

#include <cstring>

#include "nemra/core/nogc.h"
#include "nemra/graphics/imageload.h"

namespace nemra {

PBRBackgroundGUI::PBRBackgroundGUI(int width, int height, ImageBytes basecolor, ImageBytes emissive,
                                   ImageBytes material, ImageBytes depth, ImageBytes skybox) noexcept
    : GUIGraphics(width, height, flagPBR)
{
    loadImages(basecolor, emissive, material, depth, skybox);
}

PBRBackgroundGUI::~PBRBackgroundGUI() noexcept
{
    destroyAndFree(diffusePicture);
    destroyAndFree(materialPicture);
    destroyAndFree(depthPicture);
}

void PBRBackgroundGUI::loadImages(ImageBytes basecolor, ImageBytes emissive, ImageBytes material, ImageBytes depth,
                                  ImageBytes skybox) noexcept
{
    destroyAndFree(diffusePicture);
    destroyAndFree(materialPicture);
    destroyAndFree(depthPicture);

    diffusePicture = loadImageSeparateAlpha(basecolor.data, basecolor.length, emissive.data, emissive.length);
    materialPicture = loadOwnedImage(material.data, material.length);

    // Depth: the grey of the picture stretched to 16 bits, g * 257.
    OwnedImage<RGBA>* depthRGBA = loadOwnedImage(depth.data, depth.length);
    depthPicture = mallocNew<OwnedImage<L16>>(depthRGBA->w, depthRGBA->h);
    for (int y = 0; y < depthRGBA->h; ++y)
    {
        const RGBA* src = depthRGBA->scanline(y);
        L16* dst = depthPicture->scanline(y);
        for (int x = 0; x < depthRGBA->w; ++x)
            dst[x].l = static_cast<uint16_t>(((src[x].r + src[x].g + src[x].b) * 257) / 3);
    }
    destroyAndFree(depthRGBA);

    // The context owns the sky from now on.
    ownedContext->setSkybox(loadOwnedImage(skybox.data, skybox.length));
}

namespace {

// Copies the rows of rect from picture into map; rect is clipped to both, so a picture of another
// size than the editor never reads or writes outside either.
template <class T>
void copyRect(const OwnedImage<T>* picture, const ImageRef<T>& map, vek::box2i rect) noexcept
{
    if (picture == nullptr)
        return;
    rect = rect.intersection(vek::box2i{0, 0, picture->w, picture->h}).intersection(vek::box2i{0, 0, map.w, map.h});
    if (rect.empty())
        return;
    const size_t bytes = static_cast<size_t>(rect.x1 - rect.x0) * sizeof(T);
    for (int y = rect.y0; y < rect.y1; ++y)
        std::memcpy(map.scanline(y) + rect.x0, picture->scanline(y) + rect.x0, bytes);
}

} // namespace

void PBRBackgroundGUI::reflow(vek::box2i availableSpace) noexcept
{
    position = availableSpace;
}

void PBRBackgroundGUI::onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                                 BoxArray dirtyRects) noexcept
{
    // The background spans the editor from (0, 0): map and picture coordinates agree.
    for (const vek::box2i& r : dirtyRects)
    {
        copyRect(diffusePicture, diffuseMap, r);
        copyRect(depthPicture, depthMap, r);
        copyRect(materialPicture, materialMap, r);
    }
}

} // namespace nemra
