#pragma once
// Lighting of the editor: turns the diffuse, depth and material maps into the lit picture, one tile
// at a time. Several workers call compositeTile at once on disjoint tiles; the settings must not
// change while the editor draws.

#include "nemra/core/sync.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "nemra/graphics/mipmap.h"
#include "nemra/window/window.h"
#include "vek/math/box.h"
#include "vek/math/vector.h"

namespace nemra {

class ICompositor
{
public:
    virtual ~ICompositor() noexcept = default;
    // Lights every pixel (x, y) of area (window pixels) and writes it at (x, y) of target as red, green,
    // blue, alpha. pf is not used: the editor reorders channels afterwards. Level 0 of every map has
    // the editor's size; the maps are only read.
    virtual void compositeTile(ImageRef<RGBA> target, WindowPixelFormat pf, vek::box2i area,
                               const Mipmap<RGBA>& diffuseMap, const Mipmap<RGBA>& materialMap,
                               const Mipmap<L16>& depthMap, const Mipmap<RGBA>& skybox) noexcept = 0;
};

// Ambient light darkened in cavities, a top light with soft shadows marched over the depth map, a
// wrapped diffuse light, a specular light shaped by roughness, a sky reflection on metal and a glow
// from the emissive parts. Single-precision arithmetic throughout.
class PBRCompositor : public ICompositor
{
public:
    PBRCompositor() noexcept;
    ~PBRCompositor() noexcept override;
    PBRCompositor(const PBRCompositor&) = delete;
    PBRCompositor& operator=(const PBRCompositor&) = delete;

    void compositeTile(ImageRef<RGBA> target, WindowPixelFormat pf, vek::box2i area, const Mipmap<RGBA>& diffuseMap,
                       const Mipmap<RGBA>& materialMap, const Mipmap<L16>& depthMap,
                       const Mipmap<RGBA>& skybox) noexcept override;

    // Directions are stored normalised, as set.
    void setDiffuseLightDirection(vek::vec3f direction) noexcept;
    void setSpecularLightDirection(vek::vec3f direction) noexcept;
    // Refills specularExponents[i] = 0.8 * exp(5.5 * (1 - i / 255)).
    void fillSpecularExponents() noexcept;

    // The settings, which an editor may retune once after construction.
    vek::vec3f shadowLightColor{0.325f, 0.325f, 0.325f};
    vek::vec3f diffuseLightDirection{};
    vek::vec3f diffuseLightColor{0.481f, 0.481f, 0.481f};
    vek::vec3f specularLightDirection{};
    vek::vec3f specularLightColor{0.26f, 0.26f, 0.26f};
    float ambientLevel = 0.08125f;
    float skyboxAmount = 0.52f;
    float specularExponents[256] = {};

private:
    // The specular power is a call into the math library for each shiny pixel (a double power, and the
    // extended one near a float rounding boundary), and its two inputs at a pixel rarely change from one
    // frame to the next. Each pixel keeps its last inputs and result; the same inputs again give the kept
    // result, which is the very float the power gave.
    struct SpecularMemo
    {
        uint32_t cosineBits;
        uint32_t exponentBits;
        float power;
    };
    // The memo of a W x H editor, made (under the lock) when the maps first have that size.
    SpecularMemo* specularMemo(int W, int H) noexcept;
    float specularPower(SpecularMemo& memo, float cosine, float exponent) const noexcept;

    UncheckedMutex _memoLock;
    SpecularMemo* _memo = nullptr;
    int _memoWidth = 0, _memoHeight = 0;
};

} // namespace nemra
