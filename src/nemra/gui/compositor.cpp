#include "nemra/gui/compositor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <emmintrin.h>

#include "nemra/core/vec.h"
#include "vek/math/funcs.h"

namespace nemra {

namespace {

// The normal is (sx, sy, kSlopeScale) normalised, for the Sobel slopes sx, sy of the 16-bit depth: the
// larger the scale, the flatter the relief looks. Its square is written as the lighting was tuned
// with it (the exact square of 37122.22f would be 1378059264).
constexpr float kSlopeScale = 37122.22f;
constexpr float kSlopeScaleSquared = 1378059392.0f;
// Depth below the blurred surroundings at which the ambient light is gone.
constexpr float kCavityDepth = 23040.0f;
// The top light's shadow: samples m = 1 .. kShadowReach pixels up and to each side, weighted
// kShadowFalloff^m (the far side by kShadowSideWeight), blocking fully from kShadowDepth above the
// march. kShadowNormaliser = 1 / (1.7 sum of kShadowFalloff^m), so that an open pixel gets 1.
constexpr int kShadowReach = 10;
constexpr double kShadowFalloff = 0.78;
constexpr float kShadowSideWeight = 0.7f;
constexpr int kShadowDepth = 15360;
constexpr float kShadowNormaliser = 0.18100029f;
// The diffuse light wraps round by kWrap less half the roughness.
constexpr float kWrap = 0.24f;
// Specular: no highlight below this cosine; the highlight's strength.
constexpr float kSpecularThreshold = 0.001f;
constexpr float kSpecularGain = 10.0f;
// The specular exponent of roughness byte i: kExponentBase exp(kExponentRange (1 - i / 255)).
constexpr float kExponentBase = 0.8f;
constexpr float kExponentRange = 5.5f;
// Sky reflection: curvature in units of 256 depth steps; its blur grows with the sky picture's area
// (kSkyBlurPerArea) and with roughness (kRoughnessLevels pyramid levels at full roughness).
constexpr float kCurvatureUnit = 256.0f;
constexpr float kSkyBlurPerArea = 0.00001f;
constexpr float kRoughnessLevels = 6.0f;
// Just below 256, so that a level of 1 gives byte 255.
constexpr float kByteScale = 255.99f;

} // namespace

PBRCompositor::PBRCompositor() noexcept
{
    setDiffuseLightDirection(vek::vec3f{0.0f, 1.0f, 0.1f});
    setSpecularLightDirection(vek::vec3f{0.0f, 1.0f, 0.1f});
    fillSpecularExponents();
    _memoLock.create();
}

PBRCompositor::~PBRCompositor() noexcept
{
    alignedRelease(_memo, alignof(SpecularMemo));
}

PBRCompositor::SpecularMemo* PBRCompositor::specularMemo(int W, int H) noexcept
{
    _memoLock.lock();
    if (_memo == nullptr || _memoWidth != W || _memoHeight != H)
    {
        alignedRelease(_memo, alignof(SpecularMemo));
        const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
        _memo = static_cast<SpecularMemo*>(alignedRealloc(nullptr, n * sizeof(SpecularMemo), alignof(SpecularMemo)));
        // A cosine of 0 never reaches the power (it takes cosines above the threshold only).
        std::memset(static_cast<void*>(_memo), 0, n * sizeof(SpecularMemo));
        _memoWidth = W;
        _memoHeight = H;
    }
    SpecularMemo* memo = _memo;
    _memoLock.unlock();
    return memo;
}

float PBRCompositor::specularPower(SpecularMemo& memo, float cosine, float exponent) const noexcept
{
    uint32_t c, e;
    std::memcpy(&c, &cosine, sizeof c);
    std::memcpy(&e, &exponent, sizeof e);
    if (memo.cosineBits != c || memo.exponentBits != e)
    {
        memo.cosineBits = c;
        memo.exponentBits = e;
        memo.power = vek::powfOfExtended(cosine, exponent);
    }
    return memo.power;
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
        specularExponents[i] = kExponentBase * std::exp(kExponentRange * (1.0f - static_cast<float>(i) / 255.0f));
}

namespace {

// log2 from the float's own bits: exponent plus mantissa minus one.
float fastLog2(float g) noexcept
{
    uint32_t bits;
    std::memcpy(&bits, &g, sizeof bits);
    const int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
    const uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    return static_cast<float>(e) + m - 1.0f;
}

// kShadowFalloff^m for m = 1 .. kShadowReach, the weights of the shadow samples m pixels away.
struct ShadowWeights
{
    float w[kShadowReach + 1];
    ShadowWeights() noexcept
    {
        w[0] = 1.0f;
        for (int m = 1; m <= kShadowReach; ++m)
            w[m] = static_cast<float>(std::pow(kShadowFalloff, m));
    }
};

const ShadowWeights kShadowWeights;

// A blocking test of one shadow sample: 1 unobstructed, 0 fully blocked, linear in between.
inline float shadowTerm(int diff) noexcept
{
    if (diff >= 0)
        return 1.0f;
    if (diff < -kShadowDepth)
        return 0.0f;
    return static_cast<float>(diff + kShadowDepth) * (1.0f / static_cast<float>(kShadowDepth));
}

// The top light's shadow factor L1 of pixel (x, y) with depth d0: samples m rows up and m columns to
// each side, clamped to the map.
inline float shadowLight(const OwnedImage<L16>& depth, int x, int y, int d0) noexcept
{
    const int W = depth.w;
    float shadowSum = 0.0f;
    for (int m = 1; m <= kShadowReach; ++m)
    {
        const L16* row = depth.scanline(y - m > 0 ? y - m : 0);
        const int a = row[x + m < W - 1 ? x + m : W - 1].l;
        const int b = row[x - m > 0 ? x - m : 0].l;
        shadowSum += kShadowWeights.w[m] * (shadowTerm(d0 + m - a) + kShadowSideWeight * shadowTerm(d0 + m - b));
    }
    return kShadowNormaliser * shadowSum;
}

// shadowTerm of four differences.
inline __m128 shadowTerms(__m128i diff) noexcept
{
    const __m128 ramp = _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(diff, _mm_set1_epi32(kShadowDepth))),
                                   _mm_set1_ps(1.0f / static_cast<float>(kShadowDepth)));
    const __m128 open = _mm_castsi128_ps(_mm_cmpgt_epi32(diff, _mm_set1_epi32(-1)));
    const __m128 blocked = _mm_castsi128_ps(_mm_cmplt_epi32(diff, _mm_set1_epi32(-kShadowDepth)));
    const __m128 partial = _mm_andnot_ps(blocked, ramp);
    return _mm_or_ps(_mm_and_ps(open, _mm_set1_ps(1.0f)), _mm_andnot_ps(open, partial));
}

// shadowLight of the four pixels x .. x + 3 of row y, whose samples all lie inside the map
// (x - kShadowReach >= 0 and x + 3 + kShadowReach < width): the same arithmetic in each lane.
inline __m128 shadowLight4(const OwnedImage<L16>& depth, int x, int y) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    auto load4 = [&](const L16* p) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    const __m128i d0 = load4(depth.scanline(y) + x);
    __m128 sum = _mm_setzero_ps();
    for (int m = 1; m <= kShadowReach; ++m)
    {
        const L16* row = depth.scanline(y - m > 0 ? y - m : 0);
        const __m128i d0m = _mm_add_epi32(d0, _mm_set1_epi32(m));
        const __m128 ta = shadowTerms(_mm_sub_epi32(d0m, load4(row + x + m)));
        const __m128 tb = shadowTerms(_mm_sub_epi32(d0m, load4(row + x - m)));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kShadowWeights.w[m]),
                                         _mm_add_ps(ta, _mm_mul_ps(_mm_set1_ps(kShadowSideWeight), tb))));
    }
    return _mm_mul_ps(_mm_set1_ps(kShadowNormaliser), sum);
}

// The four channels of a pixel as floats, unscaled.
inline __m128 channels(RGBA p) noexcept
{
    uint32_t word;
    std::memcpy(&word, &p, sizeof word);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(word));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// x / 255 for every byte value, as the division gives it.
struct UnitBytes
{
    float v[256];
    UnitBytes() noexcept
    {
        for (int i = 0; i < 256; ++i)
            v[i] = static_cast<float>(i) / 255.0f;
    }
};

const UnitBytes kUnit;

// The widest run of pixels lit in one pass; wider areas are lit in runs of this width.
constexpr int kRunWidth = 128;

// Bilinear samples of one pyramid level at the pixel centres of a run of columns, with exactly the
// arithmetic of Mipmap::linearSample (same clamps, same order of operations); an RGBA level gives its
// four channels at once. The horizontal blends of a level row are the same for every pixel row that
// reads it, so the two rows in use are kept.
template <class T>
struct LevelValue
{
    using type = float;
};
template <>
struct LevelValue<RGBA>
{
    using type = __m128;
};

template <class T>
class LevelRows
{
public:
    using Value = typename LevelValue<T>::type;

    LevelRows(const Mipmap<T>& pyramid, int32_t level) noexcept
    {
        const size_t n = pyramid.numLevels();
        if (n == 0)
            return;
        if (static_cast<size_t>(level) > n - 1)
            level = static_cast<int32_t>(n - 1);
        _image = &pyramid.level(static_cast<size_t>(level));
        _w = _image->w;
        _h = _image->h;
        if (_w <= 0 || _h <= 0)
            _image = nullptr;
        _f = Mipmap<T>::factors[level];
    }

    // The columns x0 .. x0 + count - 1 (count at most kRunWidth).
    void setColumns(int x0, int count) noexcept
    {
        _count = count;
        _rowIndex[0] = _rowIndex[1] = -1;
        if (_image == nullptr)
            return;
        for (int i = 0; i < count; ++i)
        {
            float u = (static_cast<float>(x0 + i) + 0.5f) * _f - 0.5f;
            u = 0.0f < u ? u : 0.0f;
            u = static_cast<float>(_w) - 1.001f < u ? static_cast<float>(_w) - 1.001f : u;
            const int32_t ix = static_cast<int32_t>(u);
            _ix[i] = ix;
            _ix1[i] = ix + 1 < _w - 1 ? ix + 1 : _w - 1;
            _tx[i] = u - static_cast<float>(ix);
        }
    }

    void setRow(float y) noexcept
    {
        if (_image == nullptr)
            return;
        float v = y * _f - 0.5f;
        v = 0.0f < v ? v : 0.0f;
        v = static_cast<float>(_h) - 1.001f < v ? static_cast<float>(_h) - 1.001f : v;
        const int32_t iy = static_cast<int32_t>(v);
        const int32_t iy1 = iy + 1 < _h - 1 ? iy + 1 : _h - 1;
        _ty = v - static_cast<float>(iy);
        _row0 = blendedRow(iy, iy1);
        _row1 = blendedRow(iy1, iy);
    }

    // The sample at column x0 + i of the row set.
    Value sample(int i) const noexcept
    {
        if constexpr (std::is_same_v<T, RGBA>)
        {
            if (_image == nullptr)
                return _mm_setzero_ps();
            return _mm_add_ps(_mm_mul_ps(_row0[i], _mm_set1_ps(1.0f - _ty)), _mm_mul_ps(_row1[i], _mm_set1_ps(_ty)));
        }
        else
        {
            if (_image == nullptr)
                return 0.0f;
            return _row0[i] * (1.0f - _ty) + _row1[i] * _ty;
        }
    }

private:
    static Value value(RGBA p) noexcept { return channels(p); }
    static Value value(L16 p) noexcept { return static_cast<float>(p.l); }
    static Value blend(Value a, Value b, float tx) noexcept
    {
        if constexpr (std::is_same_v<T, RGBA>)
            return _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(1.0f - tx)), _mm_mul_ps(b, _mm_set1_ps(tx)));
        else
            return a * (1.0f - tx) + b * tx;
    }

    // The horizontal blends of level row r, kept in one of the two slots; the slot holding row other,
    // which the same pixel row also needs, is left alone.
    const Value* blendedRow(int32_t r, int32_t other) noexcept
    {
        for (int k = 0; k < 2; ++k)
            if (_rowIndex[k] == r)
                return _rows[k];
        const int k = _rowIndex[0] == other ? 1 : 0;
        const T* row = _image->scanline(r);
        for (int i = 0; i < _count; ++i)
            _rows[k][i] = blend(value(row[_ix[i]]), value(row[_ix1[i]]), _tx[i]);
        _rowIndex[k] = r;
        return _rows[k];
    }

    const OwnedImage<T>* _image = nullptr;
    int32_t _w = 0, _h = 0;
    float _f = 1.0f;
    int _count = 0;
    int32_t _ix[kRunWidth], _ix1[kRunWidth];
    float _tx[kRunWidth];
    int32_t _rowIndex[2] = {-1, -1};
    Value _rows[2][kRunWidth];
    const Value* _row0 = nullptr;
    const Value* _row1 = nullptr;
    float _ty = 0.0f;
};

// Mipmap::linearSample of an RGBA pyramid, the four channels at once, with its clamps and order of
// operations.
inline __m128 skySample(const Mipmap<RGBA>& pyramid, int32_t level, float x, float y) noexcept
{
    const size_t n = pyramid.numLevels();
    if (n == 0)
        return _mm_setzero_ps();
    if (level < 0)
        level = 0;
    if (static_cast<size_t>(level) > n - 1)
        level = static_cast<int32_t>(n - 1);
    const OwnedImage<RGBA>& image = pyramid.level(static_cast<size_t>(level));
    const int32_t W = image.w, H = image.h;
    if (W <= 0 || H <= 0)
        return _mm_setzero_ps();
    const float f = level < 14 ? Mipmap<RGBA>::factors[level]
                               : 1.0f / static_cast<float>(int64_t(1) << (level < 62 ? level : 62));
    const LevelSamplePoint p = levelSamplePoint(W, H, f, x, y);
    const int32_t ix = p.ix, iy = p.iy, ix1 = p.ix1, iy1 = p.iy1;
    const float tx = p.tx, ty = p.ty;
    const __m128 oneMinusTx = _mm_set1_ps(1.0f - tx), vtx = _mm_set1_ps(tx);
    const RGBA* row0 = image.scanline(iy);
    const RGBA* row1 = image.scanline(iy1);
    const __m128 top = _mm_add_ps(_mm_mul_ps(channels(row0[ix]), oneMinusTx), _mm_mul_ps(channels(row0[ix1]), vtx));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(channels(row1[ix]), oneMinusTx), _mm_mul_ps(channels(row1[ix1]), vtx));
    return _mm_add_ps(_mm_mul_ps(top, _mm_set1_ps(1.0f - ty)), _mm_mul_ps(bottom, _mm_set1_ps(ty)));
}

// The output bytes of a lit colour: min(1, v) clamped at 0 (a NaN gives 1), times kByteScale,
// truncated.
inline RGBA toBytes(__m128 v) noexcept
{
    v = _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(1.0f)), _mm_setzero_ps());
    alignas(16) int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(kByteScale))));
    return RGBA{static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]), static_cast<uint8_t>(b[2]), 255};
}

inline __m128 colour3(const vek::vec3f& c) noexcept { return _mm_setr_ps(c.x, c.y, c.z, 0.0f); }

} // namespace

void PBRCompositor::compositeTile(ImageRef<RGBA> target, WindowPixelFormat, vek::box2i area,
                                  const Mipmap<RGBA>& diffuseMap, const Mipmap<RGBA>& materialMap,
                                  const Mipmap<L16>& depthMap, const Mipmap<RGBA>& skybox) noexcept
{
    if (diffuseMap.numLevels() == 0 || materialMap.numLevels() == 0 || depthMap.numLevels() == 0)
        return;
    const OwnedImage<RGBA>& diffuse0 = diffuseMap.level(0);
    const OwnedImage<RGBA>& material0 = materialMap.level(0);
    const OwnedImage<L16>& depth0 = depthMap.level(0);
    const int W = diffuse0.w, H = diffuse0.h;
    // Every map must have the editor's size; the area stays inside them and the target.
    if (W <= 0 || H <= 0 || material0.w != W || material0.h != H || depth0.w != W || depth0.h != H)
        return;
    area = area.intersection(vek::box2i{0, 0, W, H}).intersection(vek::box2i{0, 0, target.w, target.h});
    if (area.empty())
        return;

    float Ws = 0.0f, Hs = 0.0f;
    if (skybox.numLevels() != 0)
    {
        Ws = static_cast<float>(skybox.level(0).w);
        Hs = static_cast<float>(skybox.level(0).h);
    }
    const float fW = static_cast<float>(W), fH = static_cast<float>(H);
    const vek::vec3f Ld = diffuseLightDirection;
    const vek::vec3f Ls = specularLightDirection;
    const __m128 shadowColour = colour3(shadowLightColor);
    const __m128 diffuseColour = colour3(diffuseLightColor);
    const __m128 specularColour = colour3(specularLightColor);
    const __m128 ambient = _mm_set1_ps(ambientLevel);
    const __m128 skyAmount = _mm_set1_ps(skyboxAmount);
    const __m128 by255 = _mm_set1_ps(255.0f);
    static constexpr float glowWeights[6] = {0.0f, 0.3f / 255.0f, 0.45f / 255.0f, 0.375f / 255.0f, 0.225f / 255.0f,
                                             0.15f / 255.0f};
    SpecularMemo* const memo = specularMemo(W, H);
    LevelRows<L16> depthLevels[4] = {{depthMap, 1}, {depthMap, 2}, {depthMap, 3}, {depthMap, 4}};
    LevelRows<RGBA> glowLevels[5] = {{diffuseMap, 1}, {diffuseMap, 2}, {diffuseMap, 3}, {diffuseMap, 4}, {diffuseMap, 5}};
    float exColumn[kRunWidth];
    float shadowRow[kRunWidth];

    for (int runX0 = area.x0; runX0 < area.x1; runX0 += kRunWidth)
    {
        const int runX1 = area.x1 - runX0 > kRunWidth ? runX0 + kRunWidth : area.x1;
        for (LevelRows<RGBA>& g : glowLevels)
            g.setColumns(runX0, runX1 - runX0);
        for (LevelRows<L16>& d : depthLevels)
            d.setColumns(runX0, runX1 - runX0);
        for (int x = runX0; x < runX1; ++x)
            exColumn[x - runX0] = 0.5f - static_cast<float>(x) / fW;

        for (int y = area.y0; y < area.y1; ++y)
        {
            const L16* rowAbove = depth0.scanline(y > 0 ? y - 1 : 0);
            const L16* rowHere = depth0.scanline(y);
            const L16* rowBelow = depth0.scanline(y + 1 < H ? y + 1 : H - 1);
            const RGBA* diffuseRow = diffuse0.scanline(y);
            const RGBA* materialRow = material0.scanline(y);
            RGBA* out = target.scanline(y);
            SpecularMemo* memoRow = memo + static_cast<size_t>(y) * static_cast<size_t>(W);
            const float py = static_cast<float>(y) + 0.5f;
            for (LevelRows<L16>& r : depthLevels)
                r.setRow(py);
            for (LevelRows<RGBA>& r : glowLevels)
                r.setRow(py);
            const float ey = static_cast<float>(y) / fH - 0.5f;
            const float eyy = ey * ey;
            // The shadow factors of the row, four pixels at a time where every sample lies in the map.
            for (int x = runX0; x < runX1;)
            {
                if (x - kShadowReach >= 0 && x + 3 + kShadowReach < W && x + 4 <= runX1)
                {
                    _mm_storeu_ps(shadowRow + (x - runX0), shadowLight4(depth0, x, y));
                    x += 4;
                }
                else
                {
                    shadowRow[x - runX0] = shadowLight(depth0, x, y, rowHere[x].l);
                    ++x;
                }
            }

            for (int x = runX0; x < runX1; ++x)
            {
                const int xl = x > 0 ? x - 1 : 0;
                const int xr = x + 1 < W ? x + 1 : W - 1;
                const int dmm = rowAbove[xl].l, d0m = rowAbove[x].l, dpm = rowAbove[xr].l;
                const int dm0 = rowHere[xl].l, d0 = rowHere[x].l, dp0 = rowHere[xr].l;
                const int dmp = rowBelow[xl].l, d0p = rowBelow[x].l, dpp = rowBelow[xr].l;

                // 1. Normal from the Sobel slopes of the depth.
                const int sx = (dmm + 2 * dm0 + dmp) - (dpm + 2 * dp0 + dpp);
                const int sy = (dmp + 2 * d0p + dpp) - (dmm + 2 * d0m + dpm);
                const float fsx = static_cast<float>(sx), fsy = static_cast<float>(sy);
                const float n = vek::inverseSqrt(fsx * fsx + fsy * fsy + kSlopeScaleSquared);
                const float Nx = fsx * n, Ny = fsy * n, Nz = kSlopeScale * n;

                // 2. Eye direction.
                const float ex = exColumn[x - runX0];
                const float e = vek::inverseSqrt(ex * ex + eyy + 1.0f);
                const float Ex = ex * e, Ey = ey * e, Ez = e;

                const RGBA dif = diffuseRow[x];
                const __m128 C = _mm_setr_ps(kUnit.v[dif.r], kUnit.v[dif.g], kUnit.v[dif.b], 0.0f);
                const RGBA mat = materialRow[x];
                const float R = kUnit.v[mat.r];
                const float M = kUnit.v[mat.g];
                const float S = kUnit.v[mat.b];

                // 3. Ambient, darkened where the pixel lies below its blurred surroundings.
                const int i = x - runX0;
                const float blurred = depthLevels[0].sample(i) + depthLevels[1].sample(i) + depthLevels[2].sample(i) +
                                      depthLevels[3].sample(i);
                const float c = static_cast<float>(d0) - 0.25f * blurred;
                float occlusion;
                if (c >= 0.0f)
                    occlusion = 1.0f;
                else if (c < -kCavityDepth)
                    occlusion = 0.0f;
                else
                    occlusion = (c + kCavityDepth) * (1.0f / kCavityDepth);
                __m128 K = _mm_mul_ps(_mm_mul_ps(C, ambient), _mm_set1_ps(occlusion));

                // 4. Top light with a soft shadow marched up and to both sides.
                K = _mm_add_ps(K, _mm_mul_ps(_mm_mul_ps(shadowColour, C), _mm_set1_ps(shadowRow[i])));

                // 5. Wrapped diffuse light; rough surfaces wrap further.
                const float l = Nx * Ld.x + Ny * Ld.y + Nz * Ld.z;
                const float w = kWrap - 0.5f * R;
                const float k = ((0.5f + 0.5f * l) - w) / (1.0f - w);
                if (k > 0.0f)
                    K = _mm_add_ps(K, _mm_mul_ps(_mm_mul_ps(diffuseColour, C), _mm_set1_ps(k)));

                // 6. Specular light.
                if (mat.b != 0)
                {
                    const float NL = Nx * Ls.x + Ny * Ls.y + Nz * Ls.z;
                    const float Vx = -Ls.x + 2.0f * NL * Nx;
                    const float Vy = -Ls.y + 2.0f * NL * Ny;
                    const float Vz = -Ls.z + 2.0f * NL * Nz;
                    const float s = Vx * Ex + Vy * Ey + Vz * Ez;
                    if (s > kSpecularThreshold)
                    {
                        const float p = specularPower(memoRow[x], s, specularExponents[mat.r]);
                        const float f = (1.0f - 0.5f * M) * (1.0f - R) * kSpecularGain * p;
                        if (f != 0.0f)
                            K = _mm_add_ps(K, _mm_mul_ps(_mm_mul_ps(specularColour, C), _mm_set1_ps(S * f)));
                    }
                }

                // 7. Reflection of the sky on metal, blurrier where rough or curved.
                if (mat.g != 0)
                {
                    const int cy = (dmm + d0m + dpm) + (dmp + d0p + dpp) - 2 * (dm0 + d0 + dp0);
                    const int cx = (dmm + dm0 + dmp) + (dpm + dp0 + dpp) - 2 * (d0m + d0 + d0p);
                    const float fcy = static_cast<float>(cy) / kCurvatureUnit, fcx = static_cast<float>(cx) / kCurvatureUnit;
                    const float q = fcy * fcy + fcx * fcx;
                    const float g = 1.0f + kSkyBlurPerArea * Ws * Hs * q;
                    const float lod = kRoughnessLevels * R + 0.5f * fastLog2(g);
                    const float t = Nx * Ex + Ny * Ey + Nz * Ez;
                    const float Dx = Ex - 2.0f * t * Nx;
                    const float Dy = Ey - 2.0f * t * Ny;
                    const float u = (Ws - 1.0f) * (0.5f - 0.5f * Dx) + 0.5f;
                    const float v = (Hs - 1.0f) * (0.5f + 0.5f * Dy) + 0.5f;
                    const int j = static_cast<int>(lod);
                    const float phi = lod - static_cast<float>(j);
                    __m128 A = skySample(skybox, j, u, v);
                    if (phi != 0.0f)
                        A = _mm_add_ps(_mm_mul_ps(A, _mm_set1_ps(1.0f - phi)),
                                       _mm_mul_ps(skySample(skybox, j + 1, u, v), _mm_set1_ps(phi)));
                    K = _mm_add_ps(K, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(C, _mm_div_ps(A, by255)), _mm_set1_ps(M)), skyAmount));
                }

                // 8. Glow of the emissive parts, from the premultiplied levels of the diffuse pyramid.
                __m128 G = _mm_setzero_ps();
                for (int level = 1; level <= 5; ++level)
                    G = _mm_add_ps(G, _mm_mul_ps(glowLevels[level - 1].sample(x - runX0), _mm_set1_ps(glowWeights[level])));

                out[x] = toBytes(_mm_add_ps(G, K));
            }
        }
    }
}

} // namespace nemra
