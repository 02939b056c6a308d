#pragma once
// Image pyramids: level 0 at full size, each further level (w >> i) x (h >> i). Levels are refilled
// from the level above with one of four filters, and only over the rectangle that a change can reach
// (impactOnNextLevel), level by level.

#include <cstdint>
#include <type_traits>

#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"
#include "nemra/graphics/image.h"
#include "vek/math/box.h"
#include "vek/math/vector.h"

namespace nemra {

enum class MipmapQuality : int32_t
{
    box = 0,                   // mean of the 2 x 2 source pixels
    cubic = 1,                 // 4 x 4 source pixels weighted 1, 3, 3, 1 each way
    boxAlphaCov = 2,           // RGBA: colour weighted by alpha, plain mean of alpha
    boxAlphaCovIntoPremul = 3, // RGBA: colour premultiplied by alpha, alpha the mean of its square
};

// The filters, each filling rect of dst from src, the level above it. The rectangle is clipped to
// the part of dst that src covers.
void generateLevelBoxRGBA(const ImageRef<RGBA>& dst, const ImageRef<RGBA>& src, vek::box2i rect) noexcept;
void generateLevelBoxL16(const ImageRef<L16>& dst, const ImageRef<L16>& src, vek::box2i rect) noexcept;
void generateLevelBoxAlphaCovRGBA(const ImageRef<RGBA>& dst, const ImageRef<RGBA>& src, vek::box2i rect) noexcept;
void generateLevelBoxAlphaCovIntoPremulRGBA(const ImageRef<RGBA>& dst, const ImageRef<RGBA>& src, vek::box2i rect) noexcept;
void generateLevelCubicRGBA(const ImageRef<RGBA>& dst, const ImageRef<RGBA>& src, vek::box2i rect) noexcept;
void generateLevelCubicL16(const ImageRef<L16>& dst, const ImageRef<L16>& src, vek::box2i rect) noexcept;

// Where a bilinear sample at level-0 coordinates (x, y) falls in a level of w x h pixels whose scale
// from level 0 is f: the two columns and the two rows it blends, and the weights of the second of each.
// The point is clamped into the level (at most 0.001 short of its last column and row).
struct LevelSamplePoint
{
    int32_t ix, iy, ix1, iy1;
    float tx, ty;
};

inline LevelSamplePoint levelSamplePoint(int32_t w, int32_t h, float f, float x, float y) noexcept
{
    float u = x * f - 0.5f;
    u = 0.0f < u ? u : 0.0f; // a NaN gives 0
    u = static_cast<float>(w) - 1.001f < u ? static_cast<float>(w) - 1.001f : u;
    float v = y * f - 0.5f;
    v = 0.0f < v ? v : 0.0f;
    v = static_cast<float>(h) - 1.001f < v ? static_cast<float>(h) - 1.001f : v;
    LevelSamplePoint p;
    p.ix = static_cast<int32_t>(u);
    p.iy = static_cast<int32_t>(v);
    p.ix1 = p.ix + 1 < w - 1 ? p.ix + 1 : w - 1;
    p.iy1 = p.iy + 1 < h - 1 ? p.iy + 1 : h - 1;
    p.tx = u - static_cast<float>(p.ix);
    p.ty = v - static_cast<float>(p.iy);
    return p;
}

template <class T>
class Mipmap
{
public:
    using Quality = MipmapQuality;
    using Sample = std::conditional_t<std::is_same_v<T, RGBA>, vek::vec4f, float>;

    // 2^-k, the scale from level-0 coordinates to level-k coordinates.
    static const float factors[14];

    Mipmap() noexcept = default;
    Mipmap(int32_t maxLevel, int32_t width, int32_t height) noexcept { size(maxLevel, width, height); }
    // Takes ownership of image as level 0 and fills the other levels from it (box for levels 1 and 2,
    // cubic from level 3 on). An empty image makes an empty pyramid.
    Mipmap(int32_t maxLevel, OwnedImage<T>* image) noexcept;
    ~Mipmap() noexcept;
    Mipmap(const Mipmap&) = delete;
    Mipmap& operator=(const Mipmap&) = delete;

    // Level i becomes (width >> i) x (height >> i), for at most maxLevel + 1 levels and while neither
    // size is 0. Pixels are not refilled. Levels beyond the new count are released.
    void size(int32_t maxLevel, int32_t width, int32_t height) noexcept;

    // Makes the pyramid hold n levels: new ones are empty images, surplus ones are released.
    void setLevels(size_t n) noexcept;

    size_t numLevels() const noexcept { return levels.length(); }
    OwnedImage<T>& level(size_t i) const noexcept { return *levels[i]; }

    // Refills level i from level i - 1 over the part that a change to rect (of level i - 1) reaches,
    // and returns that part, to be passed on for level i + 1.
    vek::box2i generateNextLevel(Quality quality, vek::box2i rect, int32_t i) noexcept;

    // The part of the next level that a change to area of a level of width x height affects.
    static vek::box2i impactOnNextLevel(Quality quality, vek::box2i area, int32_t width, int32_t height) noexcept;

    // Bilinear sample of a level at level-0 coordinates; RGBA channels on 0..255, L16 on 0..65535.
    // An empty pyramid or level gives 0.
    Sample linearSample(int32_t level, float x, float y) const noexcept;

    Vec<OwnedImage<T>*> levels;
};

extern template class Mipmap<RGBA>;
extern template class Mipmap<L16>;

} // namespace nemra
