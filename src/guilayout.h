#pragma once
// Where the editor's widgets sit, in editor pixels (x0, y0 inclusive; x1, y1 exclusive). The editor
// places its widgets from these tables and the artwork generator (tools/artwork) draws the panel,
// the wells and the printed labels around the same rectangles, so the two cannot drift apart.

#include "paramindex.h"

namespace quiltra::layout {

struct Rect
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    constexpr int width() const noexcept { return x1 - x0; }
    constexpr int height() const noexcept { return y1 - y0; }
    constexpr float centerX() const noexcept { return (x0 + x1) * 0.5f; }
    constexpr float centerY() const noexcept { return (y0 + y1) * 0.5f; }
    constexpr Rect translated(int dx, int dy) const noexcept { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
    constexpr bool empty() const noexcept { return !(x0 < x1) || !(y0 < y1); }
};

constexpr int kEditorWidth = 626;
constexpr int kEditorHeight = 487;
constexpr int kSkyboxWidth = 1066;
constexpr int kSkyboxHeight = 600;
constexpr int kLogoWidth = 64;
constexpr int kLogoHeight = 56;

// Displays.
constexpr Rect kInputWaveform{11, 75, 150, 141};
constexpr Rect kOutputWaveform{475, 75, 614, 141};
constexpr Rect kGainDisplay{174, 69, 452, 246};
constexpr Rect kWeightDisplay{16, 306, 102, 362};

// Sliders.
constexpr Rect kOutputSlider{578, 172, 625, 240};
constexpr Rect kDryMixSlider{462, 172, 509, 240};

// Knobs.
constexpr Rect kAmountKnob{513, 178, 573, 238};
constexpr Rect kDetectorBassKnob{29, 396, 89, 456};
constexpr Rect kGainKnob{173, 303, 261, 391};
constexpr Rect kSpeedKnob{157, 406, 197, 446};
constexpr Rect kRelRatioKnob{238, 406, 278, 446};
constexpr Rect kDriveKnob{365, 303, 453, 391};
constexpr Rect kHPKnob{337, 400, 377, 440};
constexpr Rect kLPKnob{441, 400, 481, 440};
constexpr Rect kSatSmoothKnob{450, 280, 485, 315};
constexpr Rect kMoodKnob{392, 419, 427, 454};

// Selectors and switches.
constexpr Rect kWeightingSelector{17, 181, 135, 284};
constexpr Rect kSaturationSwitch{336, 281, 355, 308};
constexpr Rect kLogo{16, 3, 80, 59};
constexpr Rect kColorCorrection{0, 0, kEditorWidth, kEditorHeight};

// Push-button rows: the row's rectangle, then one button rectangle per value, relative to the row.
constexpr Rect kGainMulRow{268, 286, 289, 334};
constexpr Rect kGainMulButtons[3] = {{0, 32, 21, 48}, {0, 16, 21, 32}, {0, 0, 21, 16}}; // x1, x2, x3
constexpr Rect kGainClipRow{148, 283, 190, 299};
constexpr Rect kGainClipButtons[2] = {{0, 0, 21, 16}, {21, 0, 42, 16}}; // OFF, 20 dB
constexpr Rect kOversamplingRow{522, 468, 587, 483};
// x1, x2, x4, x8; the factors x16 to x256 have no button (host and presets only).
constexpr Rect kOversamplingButtons[9] = {{0, 0, 16, 15}, {17, 0, 32, 15}, {33, 0, 48, 15}, {49, 0, 65, 15},
                                          {}, {}, {}, {}, {}};
constexpr Rect kSatCurveRow{495, 283, 614, 462};
// tube, fuzz, bass, sin, bitcrush, rect
constexpr Rect kSatCurveButtons[6] = {{60, 119, 119, 179}, {0, 59, 59, 118}, {0, 119, 59, 179},
                                      {60, 59, 119, 118},  {0, 0, 59, 58},   {60, 0, 119, 58}};
constexpr Rect kHPPreRow{331, 456, 380, 473};
constexpr Rect kLPPreRow{436, 456, 485, 473};
constexpr Rect kPrePostButtons[2] = {{25, 0, 49, 17}, {0, 0, 24, 17}}; // false (post), true (pre)

// The value hints: parameter, anchor, label depth when shown, slim (18 pixels high instead of 22),
// wide (42 pixels wide instead of 38).
struct HintPlace
{
    int param = 0;
    int x = 0, y = 0;
    int depth = 0;
    bool slim = false;
    bool wide = false;

    constexpr Rect rect() const noexcept
    {
        Rect r{x - 1, y, x + 37, y + 22};
        if (wide)
        {
            r.x0 -= 2;
            r.x1 += 2;
        }
        if (slim)
        {
            r.y0 += 2;
            r.y1 -= 2;
        }
        return r;
    }
};

constexpr HintPlace kHints[12] = {
    {paramDetectorBass, 41, 455, 16500, false, true},
    {paramSpeed, 159, 383, 45500, true, false},
    {paramRelRatio, 240, 383, 45500, true, false},
    {paramLP, 443, 378, 16500, true, true},
    {paramHP, 339, 378, 16500, true, false},
    {paramMood, 391, 454, 16500, false, false},
    {paramSatSmooth, 450, 316, 16500, false, false},
    {paramOutput, 583, 154, 45500, true, false},
    {paramDryMix, 467, 154, 45500, true, false},
    {paramGain, 199, 280, 45500, false, false},
    {paramDrive, 391, 279, 16500, true, false},
    {paramAmount, 526, 233, 45500, true, true},
};

} // namespace quiltra::layout
