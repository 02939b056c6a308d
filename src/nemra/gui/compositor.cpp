#include "nemra/gui/compositor.h"

#include <cmath>

namespace nemra {

PBRCompositor::PBRCompositor() noexcept
{
    setDiffuseLightDirection(vek::vec3f{0.0f, 1.0f, 0.1f});
    setSpecularLightDirection(vek::vec3f{0.0f, 1.0f, 0.1f});
    fillSpecularExponents();
}

namespace {

vek::vec3f normalised(vek::vec3f v) noexcept
{
    const float inv = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return vek::vec3f{v.x * inv, v.y * inv, v.z * inv};
}

} // namespace

void PBRCompositor::setDiffuseLightDirection(vek::vec3f direction) noexcept
{
    diffuseLightDirection = normalised(direction);
}

void PBRCompositor::setSpecularLightDirection(vek::vec3f direction) noexcept
{
    specularLightDirection = normalised(direction);
}

void PBRCompositor::fillSpecularExponents() noexcept
{
    for (int i = 0; i < 256; ++i)
        specularExponents[i] = 0.8f * std::exp(5.5f * (1.0f - static_cast<float>(i) / 255.0f));
}

void PBRCompositor::compositeTile(ImageRef<RGBA> target, WindowPixelFormat, vek::box2i area, const Mipmap<RGBA>&,
                                  const Mipmap<RGBA>&, const Mipmap<L16>&, const Mipmap<RGBA>&) noexcept
{
    for (int y = area.y0; y < area.y1; ++y)
        for (int x = area.x0; x < area.x1; ++x)
            target(x, y) = RGBA{0, 0, 0, 255};
}

} // namespace nemra
