#include "nemra/pbrwidgets/pbrbackgroundgui.h"

#include "nemra/core/nogc.h"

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

void PBRBackgroundGUI::loadImages(ImageBytes, ImageBytes, ImageBytes, ImageBytes, ImageBytes) noexcept {}

void PBRBackgroundGUI::reflow(vek::box2i availableSpace) noexcept
{
    position = availableSpace;
}

void PBRBackgroundGUI::onDrawPBR(ImageRef<RGBA>, ImageRef<L16>, ImageRef<RGBA>, BoxArray) noexcept {}

} // namespace nemra
