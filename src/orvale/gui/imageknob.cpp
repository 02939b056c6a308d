/*
 * Paints the knob body by mapping each dirty pixel back into the picture. Its offset from the knob
 * centre is rotated into frame coordinates and the opacity frame is sampled there. Where that
 * opacity is above zero, the diffuse, depth and material frames are sampled at the same point
 * shifted by H0, 2 H0 and 3 H0. These samples are blended into the three maps, with the opacity as
 * weight.
 */
#include "orvale/gui/imageknob.h"

#include <cmath>

#include "nemra/graphics/draw.h"
#include "nemra/graphics/saturate.h"

namespace orvale {

using namespace nemra;
using vek::box2i;

UIImageKnob::UIImageKnob(UIContext* context, FloatParameter* parameter, Mipmap<RGBA>* knobImage) noexcept
    : UIKnob(context, parameter), knobImage(knobImage)
{
}

void UIImageKnob::drawKnob(ImageRef<RGBA> diffuseMap, ImageRef<L16> depthMap, ImageRef<RGBA> materialMap,
                           BoxArray dirtyRects) noexcept
{
    if (knobImage == nullptr || knobImage->numLevels() == 0)
        return;
    const float H0 = static_cast<float>(knobImage->level(0).height());
    if (!(H0 > 0))
        return;
    const Geometry g = geometry();
    // The quarter turn is added in long double before rounding to float.
    const float theta = static_cast<float>(static_cast<long double>(getValueAngle()) + 3.141592653589793238462643383279502884L / 2);
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    for (const box2i& r : dirtyRects)
    {
        for (int32_t py = r.y0; py < r.y1; ++py)
        {
            for (int32_t px = r.x0; px < r.x1; ++px)
            {
                const float dx = static_cast<float>(px) - g.cx;
                const float dy = static_cast<float>(py) - g.cy;
                float u = c * dx + s * dy + H0 / 2;
                // Kept half a pixel inside the frame in x, the direction in which the four frames
                // lie side by side, so linear sampling does not reach into the next frame.
                u = u < 0.5f ? 0.5f : (u > H0 - 0.5f ? H0 - 0.5f : u);
                const float v = c * dy - s * dx + H0 / 2;
                const vek::vec4f opacity = knobImage->linearSample(0, u, v);
                const float A = opacity.x;
                if (!(A > 0))
                    continue;
                const vek::vec4f dif = knobImage->linearSample(0, u + H0, v);
                const vek::vec4f dep = knobImage->linearSample(0, u + 2 * H0, v);
                const vek::vec4f mat = knobImage->linearSample(0, u + 3 * H0, v);
                const uint32_t weight = static_cast<uint32_t>(truncToInt(A + 0.5f)) & 255u;
                auto byte = [](float x) { return static_cast<uint8_t>(truncToInt(x + 0.5f)); };
                blendRGBA(diffuseMap(px, py), RGBA{byte(dif.x), byte(dif.y), byte(dif.z), byte(dif.w)}, weight);
                blendRGBA(materialMap(px, py), RGBA{byte(mat.x), byte(mat.y), byte(mat.z), byte(mat.w)}, weight);
                // Mean grey scaled to 16 bits: 255 becomes 65535.
                const uint32_t D = static_cast<uint32_t>(truncToInt((dep.x + dep.y + dep.z) * 257.0f / 3.0f + 0.5f));
                L16& old = depthMap(px, py);
                // A weight of 255 writes D outright; 0 keeps the old depth.
                old.l = static_cast<uint16_t>((D * weight + (255u - weight) * old.l) / 255u);
            }
        }
    }
}

} // namespace orvale
