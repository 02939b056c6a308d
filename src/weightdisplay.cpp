/*
 * Shows the detector's frequency response as 82 vertical bars, rebuilt from two parameters on
 * every PBR paint. The parameter callbacks only mark the element dirty. onDrawPBR calls
 * recomputeWeights, which fills a 129-bin dB table from fillFFTWeights and mixes in a bass band
 * set by detectorBass. The draw then samples that table on a logarithmic frequency axis through
 * pickWeight. The destructor unregisters both listeners, so both parameters must still be alive
 * when the element is destroyed.
 */
#include "weightdisplay.h"

#include <cmath>
#include <cstdlib>

#include "nemra/graphics/draw.h"
#include "orvale/dsp/hfcfollower.h"

namespace quiltra {

using nemra::RGBA;
using vek::box2i;

WeightDisplay::WeightDisplay(nemra::UIContext* context, nemra::FloatParameter* detectorBass,
                             nemra::IntegerParameter* weighting) noexcept
    : UIElement(context, nemra::flagPBR), detectorBass(detectorBass), weighting(weighting)
{
    // Both registrations are undone in the destructor, which dereferences both pointers.
    weighting->addListener(this);
    detectorBass->addListener(this);
}

WeightDisplay::~WeightDisplay() noexcept
{
    weighting->removeListener(this);
    detectorBass->removeListener(this);
    std::free(weights);
    weights = nullptr;
}

void WeightDisplay::onParameterChanged(nemra::Parameter*) noexcept { setDirtyWhole(); }
void WeightDisplay::onBeginParameterEdit(nemra::Parameter*) noexcept {}
void WeightDisplay::onEndParameterEdit(nemra::Parameter*) noexcept {}

void WeightDisplay::recomputeWeights() noexcept
{
    if (weights == nullptr)
    {
        // The table keeps its size; it is made once. Without it nothing is drawn.
        weights = static_cast<float*>(std::malloc(kBins * sizeof(float)));
        if (weights == nullptr)
            return;
    }
    const int w = weighting->value();
    orvale::HFCFollower::fillFFTWeights(weights, kBins, w + 1, 256, 44100.0f, 4);
    const float bass = static_cast<float>(detectorBass->value());
    for (int i = 0; i < kBins; ++i)
    {
        // A weight of 0 gives −infinity dB here.
        const float weightDb = 20.0f * std::log10(weights[i]);
        // This is log2 of the bin frequency over 172 Hz. Bin 1 is 172.27 Hz, which gives l ≈
        // 0.0023. Bin 0 gives −infinity.
        const long double l = std::log2(static_cast<long double>(i) * 44100.0L * (1.0L / 256.0L) / 172.0L);
        const float lf = static_cast<float>(l);
        // This is a 12 dB-per-octave high-pass term held to [−200, 0]. Bin 1 gives about −2.97 dB,
        // and bin 0 gives −200.
        float slope = 12.0f * lf - 3.0f;
        slope = slope > 0.0f ? 0.0f : slope;
        slope = slope < -200.0f ? -200.0f : slope;
        const float p = weightDb + slope;
        // This is the mirrored low-pass term for the bass band, capped at 0 and then raised by the
        // Detector Bass value. At bin 0 it is +infinity before the cap, so the result is just the
        // bass value.
        float q = -3.0f - 12.0f * lf;
        q = (q > 0.0f ? 0.0f : q) + bass;
        // The factor ln(10)/20 turns dB into amplitude, and 20/ln(10) turns the power sum back
        // into dB. For example, p = q = 0 gives about 3.01 dB.
        const float a = std::exp(p * 0.115129255f);
        const float b = std::exp(q * 0.115129255f);
        weights[i] = std::log(std::sqrt(a * a + b * b)) * 8.685889f;
    }
}

float WeightDisplay::pickWeight(float frequency) const noexcept
{
    if (weights == nullptr)
        return -200.0f;
    // This converts a frequency to a fractional bin. The clamp to [0, 127.99] keeps k + 1 at most
    // 128, inside the 129 entries. For example, 1000 Hz gives x ≈ 5.80, so k = 5 and t ≈ 0.80.
    float x = frequency * 256.0f / 44100.0f;
    if (!(x >= 0.0f)) // also NaN
        x = 0.0f;
    if (x > 127.99f)
        x = 127.99f;
    const int k = static_cast<int>(x);
    const float t = x - static_cast<float>(k);
    return t * weights[k + 1] + (1.0f - t) * weights[k];
}

void WeightDisplay::onDrawPBR(nemra::ImageRef<RGBA> diffuseMap, nemra::ImageRef<nemra::L16>, nemra::ImageRef<RGBA>,
                              nemra::BoxArray dirtyRects) noexcept
{
    recomputeWeights();
    if (weights == nullptr)
        return;
    // Columns 0 and 1 stay at height 0 and are never drawn.
    int heights[84] = {};
    for (int j = 2; j < 84; ++j)
    {
        const float e = static_cast<float>(j) / 84.0f;
        // The axis runs from about 23.6 Hz at j = 2 to about 18.4 kHz at j = 83.
        const float frequency = static_cast<float>(20.0L * std::pow(1000.0L, static_cast<long double>(e)));
        // 0 dB maps to row 28. Each dB moves the bar by 0.8 pixel, so +10 dB gives row 20. At −35
        // dB or below the row is 56, which is an empty bar.
        const float v = 28.0f - std::round(0.8f * pickWeight(frequency));
        // A response that is not a number (the display of a broken table) draws no bar.
        int h = std::isfinite(v) ? (v < 0.0f ? 0 : (v > 56.0f ? 56 : static_cast<int>(v))) : 56;
        heights[j] = h;
    }
    for (const box2i& r : dirtyRects)
    {
        const nemra::Crop<RGBA> v = nemra::crop(diffuseMap, r.x0, r.y0, r.x1, r.y1);
        const float ox = static_cast<float>(r.x0), oy = static_cast<float>(r.y0);
        for (int j = 2; j < 84; ++j)
        {
            // Alternate columns get different grey levels so that neighbouring bars stay apart.
            const RGBA colour = (j & 1) ? RGBA{255, 255, 255, 60} : RGBA{160, 160, 160, 60};
            nemra::aaLine(v, static_cast<float>(j) - ox, 56.0f - oy, static_cast<float>(j) - ox,
                          static_cast<float>(heights[j]) - oy, colour);
        }
    }
}

} // namespace quiltra
