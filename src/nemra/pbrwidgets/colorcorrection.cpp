/*
 * Colour-grades the finished raw picture: three 256-entry byte tables, red then green then blue in
 * one 768-byte block, are computed by computeGradingTable from lift, gamma, gain and contrast, and
 * onDrawRaw sends the first three bytes of each pixel through them inside the dirty rectangles.
 */
#include "nemra/pbrwidgets/colorcorrection.h"

#include <cmath>
#include <cstring>

#include "nemra/core/vec.h"
#include "nemra/graphics/saturate.h"

namespace nemra {

using vek::box2i;

UIColorCorrection::UIColorCorrection(UIContext* context) noexcept : UIElement(context, flagRaw)
{
    // Identity tables until a setter runs, so a new element leaves the picture unchanged.
    lookupTables = static_cast<uint8_t*>(alignedRealloc(nullptr, 768, 32));
    for (int i = 0; i < 768; ++i)
        lookupTables[i] = static_cast<uint8_t>(i & 255);
}

UIColorCorrection::~UIColorCorrection() noexcept { alignedRelease(lookupTables, 32); }

void computeGradingTable(uint8_t* table, float lift, float gamma, float gain, float contrast) noexcept
{
    const float inverseGamma = 1.0f / gamma;
    for (int i = 0; i < 256; ++i)
    {
        const float x = static_cast<float>(i) / 255.0f;
        // Lift sets the output for black and gain scales the whole: input 0 gives lift * gain and
        // input 1 gives gain, before clamping to 0..1.
        float v = ((1 - x) * lift + x) * gain;
        v = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
        // A gamma above 1 brightens the midtones, since the power is 1 / gamma on a value in 0..1.
        v = static_cast<float>(std::pow(static_cast<long double>(v), static_cast<long double>(inverseGamma)));
        v = v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
        float s;
        if (v <= 0)
            s = 0;
        else if (v >= 1)
            s = 1;
        else
            s = (3 - 2 * v) * v * v;
        // Contrast mixes the value with its smoothstep; at input 64 with lift 0, gamma 1 and gain
        // 1, v = 0.251 and s = 0.157, giving 64 at contrast 0 and 52 at contrast 0.5.
        table[i] = static_cast<uint8_t>(truncToInt((v * (1 - contrast) + s * contrast) * 255.0f + 0.5f) & 255);
    }
}

void UIColorCorrection::setLiftGammaGainContrastRGB(float liftR, float gammaR, float gainR, float contrastR, float liftG,
                                                    float gammaG, float gainG, float contrastG, float liftB, float gammaB,
                                                    float gainB, float contrastB) noexcept
{
    computeGradingTable(lookupTables, liftR, gammaR, gainR, contrastR);
    computeGradingTable(lookupTables + 256, liftG, gammaG, gainG, contrastG);
    computeGradingTable(lookupTables + 512, liftB, gammaB, gainB, contrastB);
    // Marks the whole element dirty so every pixel is regraded with the new tables.
    setDirtyWhole(UILayer::guessFromFlags);
}

void UIColorCorrection::setLiftGammaGainContrastRGB(const float (&m)[3][4]) noexcept
{
    // Each row is one channel, red, green then blue, holding lift, gamma, gain and contrast.
    setLiftGammaGainContrastRGB(m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0], m[2][1],
                                m[2][2], m[2][3]);
}

void UIColorCorrection::setLiftGammaGainContrast(float lift, float gamma, float gain, float contrast) noexcept
{
    setLiftGammaGainContrastRGB(lift, gamma, gain, contrast, lift, gamma, gain, contrast, lift, gamma, gain, contrast);
}

void UIColorCorrection::setLiftGammaGainRGB(float liftR, float gammaR, float gainR, float liftG, float gammaG, float gainG,
                                            float liftB, float gammaB, float gainB) noexcept
{
    // Contrast 0 leaves out the S-curve.
    setLiftGammaGainContrastRGB(liftR, gammaR, gainR, 0, liftG, gammaG, gainG, 0, liftB, gammaB, gainB, 0);
}

void UIColorCorrection::onDrawRaw(ImageRef<RGBA> rawMap, BoxArray dirtyRects) noexcept
{
    // The three tables in one local copy: the stores into the picture cannot then alias them, and the
    // loads of the next pixels need not wait for them.
    alignas(64) uint8_t table[768];
    std::memcpy(table, lookupTables, sizeof table);
    for (const box2i& r : dirtyRects)
    {
        const int32_t x0 = r.x0, x1 = r.x1;
        for (int32_t y = r.y0; y < r.y1; ++y)
        {
            // The red, green and blue bytes of each pixel through their tables; alpha stays.
            uint8_t* p = reinterpret_cast<uint8_t*>(rawMap.scanline(y) + x0);
            uint8_t* const end = reinterpret_cast<uint8_t*>(rawMap.scanline(y) + x1);
            for (; p < end; p += 4)
            {
                p[0] = table[p[0]];
                p[1] = table[256 + p[1]];
                p[2] = table[512 + p[2]];
            }
        }
    }
}

} // namespace nemra
