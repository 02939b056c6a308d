#pragma once
// The value of one parameter while the user edits it: when an edit begins, a panel slides up from the
// bottom of the element and a label with the value text and its unit pops up inside it; after the
// edit ends the hint stays a moment, then fades out. A buffered element: the whole hint fades
// through its opacity masks.
//
// Threads: the listener operations only store atomic flags (any thread, the audio thread included);
// displayText and visibility belong to the user-interface thread, and painting (a worker) reads them
// while that thread waits for the draw.

#include <atomic>
#include <cstdint>

#include "nemra/client/params.h"
#include "nemra/graphics/font.h"
#include "nemra/pbrwidgets/bufferedelement.h"

namespace nemra {

class UIParamHint : public UIBufferedElementPBR, public IParameterListener
{
public:
    UIParamHint(UIContext* context, Parameter* parameter, Font* font) noexcept;
    ~UIParamHint() noexcept override;

    void onAnimate(double dt, double time) noexcept override;
    void onDrawBufferedPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                           ImageRef<L8> diffuseOpacity, ImageRef<L8> depthOpacity,
                           ImageRef<L8> materialOpacity) noexcept override;

    // The value text, a space and the unit, in textBuffer; returns the view of it (no terminator).
    virtual TextRef paramString() noexcept;
    void onParameterChanged(Parameter* sender) noexcept override;
    void onBeginParameterEdit(Parameter* sender) noexcept override;
    void onEndParameterEdit(Parameter* sender) noexcept override;

    double fadeInDuration = 0.15;
    double fadeOutDuration = 0.3;
    double holdDuration = 0.85;
    float textSize = 9.5f;
    RGBA panelDiffuse{90, 90, 90, 0};
    RGBA textDiffuseFrom{90, 90, 90, 0};
    RGBA textDiffuseTo{42, 42, 42, 0};
    RGBA labelDiffuseFrom{90, 90, 90, 0};
    RGBA labelDiffuseTo{245, 245, 245, 30};
    RGBA labelMaterial{0, 255, 192, 255};
    RGBA backgroundMaterial{155, 240, 69, 255};
    float backgroundMaterialAlpha = 0.05f;
    uint16_t labelDepthFrom = 0;
    uint16_t labelDepthTo = 50000;
    Parameter* param = nullptr;
    std::atomic<bool> isEdited{false};
    std::atomic<bool> parameterChanged{false};
    float visibility = 0.0f;
    double timeSinceChange;
    TextRef displayText;
    Font* font = nullptr;
    char textBuffer[256] = {};
};

} // namespace nemra
