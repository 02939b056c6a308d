#pragma once
// An editor root whose own PBR drawing is a set of compiled-in pictures of the editor's size: base
// colour with an emissive picture, material and depth, plus a sky picture for reflections. Dirty parts
// of the background are copied into the editor's maps; the widgets draw over them.

#include <cstddef>
#include <cstdint>

#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/gui/graphics.h"

namespace nemra {

// The bytes of one compiled-in picture (PNG or JPEG).
struct ImageBytes
{
    const void* data = nullptr;
    size_t length = 0;
};

class PBRBackgroundGUI : public GUIGraphics
{
public:
    // An editor of flagPBR with the five pictures decoded.
    PBRBackgroundGUI(int width, int height, ImageBytes basecolor, ImageBytes emissive, ImageBytes material,
                     ImageBytes depth, ImageBytes skybox) noexcept;
    ~PBRBackgroundGUI() noexcept override;

    // Decodes the pictures: base colour with the emissive grey as alpha, material, depth as grey x 257,
    // and the sky, which goes to the context.
    void loadImages(ImageBytes basecolor, ImageBytes emissive, ImageBytes material, ImageBytes depth,
                    ImageBytes skybox) noexcept;

    // Takes the box and leaves the widgets where the editor put them.
    void reflow(vek::box2i availableSpace) noexcept override;
    // Copies the dirty parts of the pictures into the maps (clipped to both).
    void onDrawPBR(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                   BoxArray dirtyRects) noexcept override;

    OwnedImage<RGBA>* diffusePicture = nullptr;
    OwnedImage<RGBA>* materialPicture = nullptr;
    OwnedImage<L16>* depthPicture = nullptr;
};

} // namespace nemra
