#pragma once
// The frequency response with which the effect's detector hears the signal: the weighting chosen by
// "Weighting" combined with the bass band whose level "Detector Bass" sets, drawn as a small bar graph
// on the PBR layer. Always computed for a 256-point spectrum at 44100 Hz: it shows the shape, not the
// detector's exact table.

#include "nemra/client/params.h"
#include "nemra/gui/element.h"

namespace quiltra {

class WeightDisplay : public nemra::UIElement, public nemra::IParameterListener
{
public:
    static constexpr int kBins = 129;

    // User-interface thread. Listens to both parameters until destroyed.
    WeightDisplay(nemra::UIContext* context, nemra::FloatParameter* detectorBass,
                  nemra::IntegerParameter* weighting) noexcept;
    ~WeightDisplay() noexcept override;

    // Worker thread (inside the paint): recomputes the response, then draws one bar per column.
    void onDrawPBR(nemra::ImageRef<nemra::RGBA> diffuseMap, nemra::ImageRef<nemra::L16> depthMap,
                   nemra::ImageRef<nemra::RGBA> materialMap, nemra::BoxArray dirtyRects) noexcept override;

    // Refills weights from the current parameter values.
    void recomputeWeights() noexcept;
    // The response in dB at a frequency, interpolated between bins.
    float pickWeight(float frequency) const noexcept;

    // Any thread, the audio thread included: only marks the element dirty.
    void onParameterChanged(nemra::Parameter* sender) noexcept override;
    void onBeginParameterEdit(nemra::Parameter* sender) noexcept override;
    void onEndParameterEdit(nemra::Parameter* sender) noexcept override;

    nemra::FloatParameter* detectorBass = nullptr;
    nemra::IntegerParameter* weighting = nullptr;
    float* weights = nullptr; // kBins entries in dB; null when it could not be allocated
};

} // namespace quiltra
