#pragma once
// A knob whose body is a picture turned with the value; the trail is the knob's own. The pyramid's
// level 0 holds four square frames of side H0 side by side: opacity (red channel), diffuse, depth as
// grey, material.

#include "nemra/graphics/mipmap.h"
#include "nemra/pbrwidgets/knob.h"

namespace orvale {

class UIImageKnob : public nemra::UIKnob
{
public:
    // knobImage is not owned and must outlive the knob.
    UIImageKnob(nemra::UIContext* context, nemra::FloatParameter* parameter, nemra::Mipmap<nemra::RGBA>* knobImage) noexcept;

    void drawKnob(nemra::ImageRef<nemra::RGBA> diffuseMap, nemra::ImageRef<nemra::L16> depthMap,
                  nemra::ImageRef<nemra::RGBA> materialMap, nemra::BoxArray dirtyRects) noexcept override;

    nemra::Mipmap<nemra::RGBA>* knobImage = nullptr;
};

} // namespace orvale
