#pragma once
// Grades the finished picture: a raw-layer element, drawn after lighting, that passes the red, green
// and blue of every pixel under it through three 256-entry tables computed from a lift, gamma, gain
// and contrast per channel.
//
// Threads: the setters on the user-interface thread while the editor is built; drawing on an editor
// worker, which only reads the tables.

#include <cstdint>

#include "nemra/gui/element.h"

namespace nemra {

class UIColorCorrection : public UIElement
{
public:
    explicit UIColorCorrection(UIContext* context) noexcept;
    ~UIColorCorrection() noexcept override;

    void onDrawRaw(ImageRef<RGBA> rawMap, BoxArray dirtyRects) noexcept override;

    virtual void setLiftGammaGainContrast(float lift, float gamma, float gain, float contrast) noexcept;
    virtual void setLiftGammaGainRGB(float liftR, float gammaR, float gainR, float liftG, float gammaG, float gainG,
                                     float liftB, float gammaB, float gainB) noexcept;
    virtual void setLiftGammaGainContrastRGB(float liftR, float gammaR, float gainR, float contrastR, float liftG,
                                             float gammaG, float gainG, float contrastG, float liftB, float gammaB,
                                             float gainB, float contrastB) noexcept;
    // One row per channel (red, green, blue): lift, gamma, gain, contrast.
    virtual void setLiftGammaGainContrastRGB(const float (&matrix)[3][4]) noexcept;

    // Bytes 0 to 255 red, 256 to 511 green, 512 to 767 blue; aligned to 32 bytes.
    uint8_t* lookupTables = nullptr;
};

// Fills one 256-entry table.
void computeGradingTable(uint8_t* table, float lift, float gamma, float gain, float contrast) noexcept;

} // namespace nemra
