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

// log2 of four floats from their own bits: exponent plus mantissa minus one.
inline __m128 fastLog2(__m128 g) noexcept
{
    const __m128i bits = _mm_castps_si128(g);
    const __m128i e = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127));
    const __m128 m =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    return _mm_sub_ps(_mm_add_ps(_mm_cvtepi32_ps(e), m), _mm_set1_ps(1.0f));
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

// Four neighbouring pixels are lit at once, one lane each, with the very arithmetic of a single pixel
// in every lane: the same operations in the same order. A step that a pixel may skip is computed for
// the four and then selected lane by lane (the new value where the pixel takes the step, its old value
// elsewhere), so that a lane gives the bits it would give alone.

// Lane by lane: v where mask is set, old elsewhere.
inline __m128 select(__m128 mask, __m128 v, __m128 old) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, v), _mm_andnot_ps(mask, old));
}

inline __m128i select(__m128i mask, __m128i v, __m128i old) noexcept
{
    return _mm_or_si128(_mm_and_si128(mask, v), _mm_andnot_si128(mask, old));
}

inline uint32_t wordOf(RGBA p) noexcept
{
    uint32_t word;
    std::memcpy(&word, &p, sizeof word);
    return word;
}

// Red, green and blue of four RGBA pixels (their words in four lanes) as floats, unscaled.
inline void channelsOf(__m128i words, __m128 out[3]) noexcept
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    out[0] = _mm_cvtepi32_ps(_mm_and_si128(words, byte));
    out[1] = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 8), byte));
    out[2] = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(words, 16), byte));
}

// The widest run of pixels lit in one pass; wider areas are lit in runs of this width.
constexpr int kRunWidth = 128;

// The top light's shadow factor L1 of a pixel (x, y) with depth d0: for m = 1 .. kShadowReach, the
// samples a m rows up and m columns right and b m columns left (clamped to the map) block the light by
// t(d0 + m - s): 1 unobstructed, 0 from kShadowDepth above, linear in between;
// L1 = kShadowNormaliser sum of kShadowFalloff^m (t(a) + kShadowSideWeight t(b)).
//
// The depths are read as floats: ShadowRows keeps the rows a march reads (the pixel's and the
// kShadowReach rows above it) converted over the run's columns and kShadowReach more on each side,
// columns and rows clamped to the map, and converts each row once while the march moves down.
class ShadowRows
{
public:
    static constexpr int kRows = kShadowReach + 1;
    static constexpr int kWidth = kRunWidth + 2 * kShadowReach + 4;

    explicit ShadowRows(const OwnedImage<L16>& depth) noexcept : _depth(depth) {}

    // A run of columns from x0 on.
    void setColumns(int x0) noexcept
    {
        _x0 = x0 - kShadowReach;
        for (int32_t& r : _row)
            r = -1;
    }

    // The row r (0 <= r < height), indexed by column - x0 + kShadowReach.
    const float* row(int r) noexcept
    {
        float* values = _values[r % kRows];
        if (_row[r % kRows] == r)
            return values;
        const L16* depths = _depth.scanline(r);
        const int W = _depth.w;
        for (int i = 0; i < kWidth; i += 4)
        {
            const int c = _x0 + i;
            __m128i d;
            if (c >= 0 && c + 3 <= W - 1)
                d = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(depths + c)),
                                       _mm_setzero_si128());
            else
            {
                auto at = [&](int k) {
                    return static_cast<int>(depths[c + k < 0 ? 0 : (c + k > W - 1 ? W - 1 : c + k)].l);
                };
                d = _mm_setr_epi32(at(0), at(1), at(2), at(3));
            }
            _mm_store_ps(values + i, _mm_cvtepi32_ps(d));
        }
        _row[r % kRows] = r;
        return values;
    }

private:
    const OwnedImage<L16>& _depth;
    int _x0 = 0;
    int32_t _row[kRows];
    alignas(16) float _values[kRows][kWidth];
};

// t is computed as (d0 + m + kShadowDepth - s) clamped to 0 .. kShadowDepth, times 1 / kShadowDepth:
// the values up to that product are integers below 2^24, so exact, and the product gives 1 at
// kShadowDepth and 0 at 0, so t's every value is the float of its definition.
static_assert(static_cast<float>(kShadowDepth) * (1.0f / static_cast<float>(kShadowDepth)) == 1.0f);

inline __m128 shadowTerms(__m128 reach, __m128 samples) noexcept
{
    return _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_sub_ps(reach, samples), _mm_setzero_ps()),
                                 _mm_set1_ps(static_cast<float>(kShadowDepth))),
                      _mm_set1_ps(1.0f / static_cast<float>(kShadowDepth)));
}

// L1 of the four pixels at columns i .. i + 3 of the run (counted from its first column); march[m] is
// the row m up from the pixels' own (march[0]), from ShadowRows.
inline __m128 shadowLight4(const float* const march[ShadowRows::kRows], int i) noexcept
{
    const int at = i + kShadowReach;
    const __m128 d0 = _mm_loadu_ps(march[0] + at);
    __m128 sum = _mm_setzero_ps();
    for (int m = 1; m <= kShadowReach; ++m)
    {
        const __m128 reach = _mm_add_ps(d0, _mm_set1_ps(static_cast<float>(m + kShadowDepth)));
        const __m128 ta = shadowTerms(reach, _mm_loadu_ps(march[m] + at + m));
        const __m128 tb = shadowTerms(reach, _mm_loadu_ps(march[m] + at - m));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kShadowWeights.w[m]),
                                         _mm_add_ps(ta, _mm_mul_ps(_mm_set1_ps(kShadowSideWeight), tb))));
    }
    return _mm_mul_ps(_mm_set1_ps(kShadowNormaliser), sum);
}

// Bilinear samples of one pyramid level at the pixel centres of a run of columns, with exactly the
// arithmetic of Mipmap::linearSample (same clamps, same order of operations), one array per channel
// (red, green and blue of an RGBA level, the depth of an L16 level) so that four neighbouring pixels
// read their samples with one load. The horizontal blends of a level row are the same for every pixel
// row that reads it, so the two rows in use are kept.
template <class T>
class LevelRows
{
public:
    static constexpr int kChannels = std::is_same_v<T, RGBA> ? 3 : 1;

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

    // The columns x0 .. x0 + count - 1 (count at most kRunWidth), and after them the columns that fill
    // the last group of four (their samples clamped into the level like any other).
    void setColumns(int x0, int count) noexcept
    {
        _count = (count + 3) & ~3;
        _rowIndex[0] = _rowIndex[1] = -1;
        if (_image == nullptr)
            return;
        for (int i = 0; i < _count; ++i)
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
        _ty = _mm_set1_ps(v - static_cast<float>(iy));
        _oneMinusTy = _mm_set1_ps(1.0f - (v - static_cast<float>(iy)));
        _row0 = blendedRow(iy, iy1);
        _row1 = blendedRow(iy1, iy);
    }

    // Channel c of the samples at the columns x0 + i .. x0 + i + 3 (i a multiple of 4) of the row set.
    __m128 sample(int c, int i) const noexcept
    {
        if (_image == nullptr)
            return _mm_setzero_ps();
        return _mm_add_ps(_mm_mul_ps(_mm_load_ps(_row0[c] + i), _oneMinusTy),
                          _mm_mul_ps(_mm_load_ps(_row1[c] + i), _ty));
    }

private:
    using Rows = float[kChannels][kRunWidth];

    // The values of the level pixels at columns at[0 .. 3] of a row, one array per channel.
    static void values(const T* row, const int32_t* at, __m128 out[kChannels]) noexcept
    {
        if constexpr (std::is_same_v<T, RGBA>)
            channelsOf(_mm_setr_epi32(static_cast<int>(wordOf(row[at[0]])), static_cast<int>(wordOf(row[at[1]])),
                                      static_cast<int>(wordOf(row[at[2]])), static_cast<int>(wordOf(row[at[3]]))),
                       out);
        else
            out[0] = _mm_cvtepi32_ps(_mm_setr_epi32(row[at[0]].l, row[at[1]].l, row[at[2]].l, row[at[3]].l));
    }

    // The horizontal blends of level row r, kept in one of the two slots; the slot holding row other,
    // which the same pixel row also needs, is left alone.
    const Rows& blendedRow(int32_t r, int32_t other) noexcept
    {
        for (int k = 0; k < 2; ++k)
            if (_rowIndex[k] == r)
                return _rows[k];
        const int k = _rowIndex[0] == other ? 1 : 0;
        const T* row = _image->scanline(r);
        for (int i = 0; i < _count; i += 4)
        {
            __m128 a[kChannels], b[kChannels];
            values(row, _ix + i, a);
            values(row, _ix1 + i, b);
            const __m128 tx = _mm_load_ps(_tx + i);
            const __m128 oneMinusTx = _mm_sub_ps(_mm_set1_ps(1.0f), tx);
            for (int c = 0; c < kChannels; ++c)
                _mm_store_ps(_rows[k][c] + i, _mm_add_ps(_mm_mul_ps(a[c], oneMinusTx), _mm_mul_ps(b[c], tx)));
        }
        _rowIndex[k] = r;
        return _rows[k];
    }

    const OwnedImage<T>* _image = nullptr;
    int32_t _w = 0, _h = 0;
    float _f = 1.0f;
    int _count = 0;
    alignas(16) int32_t _ix[kRunWidth], _ix1[kRunWidth];
    alignas(16) float _tx[kRunWidth];
    int32_t _rowIndex[2] = {-1, -1};
    alignas(16) Rows _rows[2];
    const float (*_row0)[kRunWidth] = nullptr;
    const float (*_row1)[kRunWidth] = nullptr;
    __m128 _ty = _mm_setzero_ps(), _oneMinusTy = _mm_setzero_ps();
};

// The low 32 bits of the lane-wise products of two vectors of 32-bit integers.
inline __m128i mulLow32(__m128i a, __m128i b) noexcept
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The levels of the sky pyramid as Mipmap::linearSample reads them (pixels, size and the scale from
// level-0 coordinates), looked up once per tile; then four samples at a time, each lane at its own
// level and point: levelSamplePoint's clamps and arithmetic and linearSample's blend, lane by lane.
class SkyLevels
{
public:
    explicit SkyLevels(const Mipmap<RGBA>& pyramid) noexcept
    {
        const size_t n = pyramid.numLevels();
        _count = n < static_cast<size_t>(kMaxLevels) ? static_cast<int32_t>(n) : kMaxLevels;
        for (int32_t level = 0; level < _count; ++level)
        {
            const OwnedImage<RGBA>& image = pyramid.level(static_cast<size_t>(level));
            if (image.w <= 0 || image.h <= 0)
                setBlack(level);
            else
                set(level, image.scanline(0), image.w, image.h,
                    level < 14 ? Mipmap<RGBA>::factors[level] : 1.0f / static_cast<float>(int64_t(1) << level));
        }
        if (_count == 0)
        {
            setBlack(0);
            _count = 1;
        }
    }

    // Red, green and blue of the samples at (x, y) of the levels in the lanes of level (clamped to the
    // pyramid).
    void sample(__m128i level, __m128 x, __m128 y, __m128 out[3]) const noexcept
    {
        const __m128i zero = _mm_setzero_si128(), last = _mm_set1_epi32(_count - 1);
        level = select(_mm_cmplt_epi32(level, zero), zero, level);
        level = select(_mm_cmpgt_epi32(level, last), last, level);
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), level);
        const Level* l[4] = {&_levels[at[0]], &_levels[at[1]], &_levels[at[2]], &_levels[at[3]]};
        // The lanes' levels, their fields transposed into one vector each.
        __m128 f = _mm_load_ps(l[0]->scale), uLimit = _mm_load_ps(l[1]->scale), vLimit = _mm_load_ps(l[2]->scale),
               wLastBits = _mm_load_ps(l[3]->scale);
        _MM_TRANSPOSE4_PS(f, uLimit, vLimit, wLastBits);
        auto size = [&](int k) { return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(l[k]->size))); };
        const __m128 s01 = _mm_unpacklo_ps(size(0), size(1));
        const __m128 s23 = _mm_unpacklo_ps(size(2), size(3));
        const __m128i wLast = _mm_castps_si128(wLastBits);
        const __m128i hLast = _mm_castps_si128(_mm_movelh_ps(s01, s23));
        const __m128i w = _mm_castps_si128(_mm_movehl_ps(s23, s01));

        // u and v clamped into the level: max gives 0 for a NaN, as the comparison does.
        __m128 u = _mm_max_ps(_mm_sub_ps(_mm_mul_ps(x, f), _mm_set1_ps(0.5f)), _mm_setzero_ps());
        u = _mm_min_ps(uLimit, u);
        __m128 v = _mm_max_ps(_mm_sub_ps(_mm_mul_ps(y, f), _mm_set1_ps(0.5f)), _mm_setzero_ps());
        v = _mm_min_ps(vLimit, v);
        const __m128i ix = _mm_cvttps_epi32(u), iy = _mm_cvttps_epi32(v);
        const __m128i one = _mm_set1_epi32(1);
        const __m128i ixNext = _mm_add_epi32(ix, one), iyNext = _mm_add_epi32(iy, one);
        const __m128i ix1 = select(_mm_cmplt_epi32(ixNext, wLast), ixNext, wLast);
        const __m128i iy1 = select(_mm_cmplt_epi32(iyNext, hLast), iyNext, hLast);
        const __m128 tx = _mm_sub_ps(u, _mm_cvtepi32_ps(ix));
        const __m128 ty = _mm_sub_ps(v, _mm_cvtepi32_ps(iy));

        // Every lane's point lies inside its level. Where each lane's second column follows its first,
        // the two texels of a row are read together. Levels narrower than 2^15 multiply in 16 bits.
        const __m128i rowTop = _narrow ? _mm_madd_epi16(iy, w) : mulLow32(iy, w);
        const __m128i rowBottom = _narrow ? _mm_madd_epi16(iy1, w) : mulLow32(iy1, w);
        alignas(16) int32_t t[4], b[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_add_epi32(rowTop, ix));
        _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_add_epi32(rowBottom, ix));
        __m128i p00, p10, p01, p11;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(ix1, ixNext)) == 0xFFFF)
        {
            auto pair = [](const RGBA* q) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)); };
            auto firsts = [](__m128i a, __m128i c) {
                return _mm_castps_si128(
                    _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(c), _MM_SHUFFLE(2, 0, 2, 0)));
            };
            auto seconds = [](__m128i a, __m128i c) {
                return _mm_castps_si128(
                    _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(c), _MM_SHUFFLE(3, 1, 3, 1)));
            };
            const __m128i t01 = _mm_unpacklo_epi64(pair(l[0]->pixels + t[0]), pair(l[1]->pixels + t[1]));
            const __m128i t23 = _mm_unpacklo_epi64(pair(l[2]->pixels + t[2]), pair(l[3]->pixels + t[3]));
            const __m128i b01 = _mm_unpacklo_epi64(pair(l[0]->pixels + b[0]), pair(l[1]->pixels + b[1]));
            const __m128i b23 = _mm_unpacklo_epi64(pair(l[2]->pixels + b[2]), pair(l[3]->pixels + b[3]));
            p00 = firsts(t01, t23);
            p10 = seconds(t01, t23);
            p01 = firsts(b01, b23);
            p11 = seconds(b01, b23);
        }
        else
        {
            alignas(16) int32_t dx[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(dx), _mm_sub_epi32(ix1, ix));
            auto texels = [&](const int32_t* offsets, bool second) {
                auto texel = [&](int k) {
                    return static_cast<int>(wordOf(l[k]->pixels[offsets[k] + (second ? dx[k] : 0)]));
                };
                return _mm_setr_epi32(texel(0), texel(1), texel(2), texel(3));
            };
            p00 = texels(t, false);
            p10 = texels(t, true);
            p01 = texels(b, false);
            p11 = texels(b, true);
        }
        __m128 c00[3], c10[3], c01[3], c11[3];
        channelsOf(p00, c00);
        channelsOf(p10, c10);
        channelsOf(p01, c01);
        channelsOf(p11, c11);
        const __m128 oneMinusTx = _mm_sub_ps(_mm_set1_ps(1.0f), tx);
        const __m128 oneMinusTy = _mm_sub_ps(_mm_set1_ps(1.0f), ty);
        for (int k = 0; k < 3; ++k)
        {
            const __m128 upper = _mm_add_ps(_mm_mul_ps(c00[k], oneMinusTx), _mm_mul_ps(c10[k], tx));
            const __m128 lower = _mm_add_ps(_mm_mul_ps(c01[k], oneMinusTx), _mm_mul_ps(c11[k], tx));
            out[k] = _mm_add_ps(_mm_mul_ps(upper, oneMinusTy), _mm_mul_ps(lower, ty));
        }
    }

private:
    // Level j: its scale, its last column and row less 0.001 and its last column (as bits); its last row
    // and width; its pixels, rows packed.
    struct alignas(16) Level
    {
        float scale[4];
        int32_t size[4];
        const RGBA* pixels;
    };

    void set(int32_t level, const RGBA* pixels, int32_t w, int32_t h, float f) noexcept
    {
        Level& l = _levels[level];
        const int32_t wLast = w - 1;
        l.scale[0] = f;
        l.scale[1] = static_cast<float>(w) - 1.001f;
        l.scale[2] = static_cast<float>(h) - 1.001f;
        std::memcpy(&l.scale[3], &wLast, sizeof wLast);
        l.size[0] = h - 1;
        l.size[1] = w;
        l.size[2] = l.size[3] = 0;
        l.pixels = pixels;
        _narrow = _narrow && w < 32768 && h < 32768;
    }

    // An empty pyramid or level samples to 0: one black pixel does that.
    void setBlack(int32_t level) noexcept
    {
        static const RGBA kBlack{0, 0, 0, 0};
        set(level, &kBlack, 1, 1, 1.0f);
    }

    // Levels hold at least one pixel each way, so a pyramid of 32-bit sizes has fewer levels than this.
    static constexpr int32_t kMaxLevels = 32;
    Level _levels[kMaxLevels];
    int32_t _count = 0;
    bool _narrow = true; // every level narrower and lower than 2^15: row offsets fit a 16-bit product
};

// The depths of one row at the columns x .. x + 3 (clamped to the map) and at their left and right
// neighbours (clamped likewise).
struct DepthRow
{
    __m128i left, centre, right;
};

inline DepthRow depthRow(const L16* row, int x, int W) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    auto load4 = [&](int at) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at)), zero);
    };
    DepthRow d;
    if (x >= 1 && x + 4 <= W - 1)
    {
        d.left = load4(x - 1);
        d.centre = load4(x);
        d.right = load4(x + 1);
        return d;
    }
    if (x + 3 <= W - 1)
        d.centre = load4(x);
    else
    {
        auto at = [&](int k) { return static_cast<int>(row[x + k < W - 1 ? x + k : W - 1].l); };
        d.centre = _mm_setr_epi32(at(0), at(1), at(2), at(3));
    }
    const int leftOfFirst = row[x > 0 ? x - 1 : 0].l;
    const int rightOfLast = row[x + 4 < W - 1 ? x + 4 : W - 1].l;
    d.left = _mm_or_si128(_mm_slli_si128(d.centre, 4), _mm_cvtsi32_si128(leftOfFirst));
    d.right = _mm_or_si128(_mm_srli_si128(d.centre, 4), _mm_slli_si128(_mm_cvtsi32_si128(rightOfLast), 12));
    return d;
}

// The words of the pixels x .. x + 3 of a row, clamped to the map's width W.
inline __m128i pixels4(const RGBA* row, int x, int W) noexcept
{
    if (x + 3 <= W - 1)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    auto at = [&](int k) { return static_cast<int>(wordOf(row[x + k < W - 1 ? x + k : W - 1])); };
    return _mm_setr_epi32(at(0), at(1), at(2), at(3));
}

// The output words of four lit colours, one channel per array: min(1, v) clamped at 0 (a NaN gives 1),
// times kByteScale, truncated; alpha 255.
inline __m128i toBytes(const __m128 v[3]) noexcept
{
    __m128i word = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int c = 0; c < 3; ++c)
    {
        const __m128 clamped = _mm_max_ps(_mm_min_ps(v[c], _mm_set1_ps(1.0f)), _mm_setzero_ps());
        const __m128i byte = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(kByteScale)));
        word = _mm_or_si128(word, c == 0 ? byte : (c == 1 ? _mm_slli_epi32(byte, 8) : _mm_slli_epi32(byte, 16)));
    }
    return word;
}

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
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 by255 = _mm_set1_ps(255.0f);
    const __m128 Ldx = _mm_set1_ps(diffuseLightDirection.x), Ldy = _mm_set1_ps(diffuseLightDirection.y),
                 Ldz = _mm_set1_ps(diffuseLightDirection.z);
    const __m128 Lsx = _mm_set1_ps(specularLightDirection.x), Lsy = _mm_set1_ps(specularLightDirection.y),
                 Lsz = _mm_set1_ps(specularLightDirection.z);
    const __m128 minusLsx = _mm_set1_ps(-specularLightDirection.x), minusLsy = _mm_set1_ps(-specularLightDirection.y),
                 minusLsz = _mm_set1_ps(-specularLightDirection.z);
    const __m128 shadowColour[3] = {_mm_set1_ps(shadowLightColor.x), _mm_set1_ps(shadowLightColor.y),
                                    _mm_set1_ps(shadowLightColor.z)};
    const __m128 diffuseColour[3] = {_mm_set1_ps(diffuseLightColor.x), _mm_set1_ps(diffuseLightColor.y),
                                     _mm_set1_ps(diffuseLightColor.z)};
    const __m128 specularColour[3] = {_mm_set1_ps(specularLightColor.x), _mm_set1_ps(specularLightColor.y),
                                      _mm_set1_ps(specularLightColor.z)};
    const __m128 ambient = _mm_set1_ps(ambientLevel);
    const __m128 skyAmount = _mm_set1_ps(skyboxAmount);
    // The sky's blur grows with its area: kSkyBlurPerArea Ws Hs, multiplied in that order.
    const __m128 skyBlur = _mm_set1_ps(kSkyBlurPerArea * Ws * Hs);
    const __m128 skyU = _mm_set1_ps(Ws - 1.0f), skyV = _mm_set1_ps(Hs - 1.0f);
    static constexpr float glowWeights[6] = {0.0f, 0.3f / 255.0f, 0.45f / 255.0f, 0.375f / 255.0f, 0.225f / 255.0f,
                                             0.15f / 255.0f};
    SpecularMemo* const memo = specularMemo(W, H);
    const SkyLevels sky(skybox);
    LevelRows<L16> depthLevels[4] = {{depthMap, 1}, {depthMap, 2}, {depthMap, 3}, {depthMap, 4}};
    LevelRows<RGBA> glowLevels[5] = {{diffuseMap, 1}, {diffuseMap, 2}, {diffuseMap, 3}, {diffuseMap, 4}, {diffuseMap, 5}};
    alignas(16) float exColumn[kRunWidth];
    alignas(16) float shadowRow[kRunWidth];
    alignas(16) float blurRow[kRunWidth];
    alignas(16) float glowRow[3][kRunWidth];
    ShadowRows shadowRows(depth0);

    for (int runX0 = area.x0; runX0 < area.x1; runX0 += kRunWidth)
    {
        const int runX1 = area.x1 - runX0 > kRunWidth ? runX0 + kRunWidth : area.x1;
        // The run in groups of four; the last group may reach past the run (those lanes are not written).
        const int runEnd = runX0 + ((runX1 - runX0 + 3) & ~3);
        for (LevelRows<RGBA>& g : glowLevels)
            g.setColumns(runX0, runX1 - runX0);
        for (LevelRows<L16>& d : depthLevels)
            d.setColumns(runX0, runX1 - runX0);
        shadowRows.setColumns(runX0);
        for (int x = runX0; x < runEnd; ++x)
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
            // The blurred depth around each pixel of the row (the sum of levels 1 to 4) and the glow
            // (levels 1 to 5 of the diffuse pyramid, weighted), for the whole run at once.
            for (int i = 0; i < runEnd - runX0; i += 4)
            {
                _mm_store_ps(blurRow + i,
                             _mm_add_ps(_mm_add_ps(_mm_add_ps(depthLevels[0].sample(0, i), depthLevels[1].sample(0, i)),
                                                   depthLevels[2].sample(0, i)),
                                        depthLevels[3].sample(0, i)));
                for (int k = 0; k < 3; ++k)
                {
                    __m128 G = _mm_setzero_ps();
                    for (int level = 1; level <= 5; ++level)
                        G = _mm_add_ps(G,
                                       _mm_mul_ps(glowLevels[level - 1].sample(k, i), _mm_set1_ps(glowWeights[level])));
                    _mm_store_ps(glowRow[k] + i, G);
                }
            }
            const float eyScalar = static_cast<float>(y) / fH - 0.5f;
            const __m128 ey = _mm_set1_ps(eyScalar);
            const __m128 eyy = _mm_set1_ps(eyScalar * eyScalar);
            // The shadow factors of the row (past the run's end too, where the last group reaches).
            const float* march[ShadowRows::kRows];
            for (int m = 0; m <= kShadowReach; ++m)
                march[m] = shadowRows.row(y - m > 0 ? y - m : 0);
            for (int i = 0; i < runEnd - runX0; i += 4)
                _mm_store_ps(shadowRow + i, shadowLight4(march, i));

            for (int x = runX0; x < runX1; x += 4)
            {
                const int i = x - runX0;
                const int count = runX1 - x < 4 ? runX1 - x : 4;
                const int valid = (1 << count) - 1; // the lanes inside the run

                const DepthRow above = depthRow(rowAbove, x, W);
                const DepthRow here = depthRow(rowHere, x, W);
                const DepthRow below = depthRow(rowBelow, x, W);
                const __m128i dmm = above.left, d0m = above.centre, dpm = above.right;
                const __m128i dm0 = here.left, d0 = here.centre, dp0 = here.right;
                const __m128i dmp = below.left, d0p = below.centre, dpp = below.right;

                // 1. Normal from the Sobel slopes of the depth.
                const __m128i sx = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(dmm, _mm_add_epi32(dm0, dm0)), dmp),
                                                 _mm_add_epi32(_mm_add_epi32(dpm, _mm_add_epi32(dp0, dp0)), dpp));
                const __m128i sy = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(dmp, _mm_add_epi32(d0p, d0p)), dpp),
                                                 _mm_add_epi32(_mm_add_epi32(dmm, _mm_add_epi32(d0m, d0m)), dpm));
                const __m128 fsx = _mm_cvtepi32_ps(sx), fsy = _mm_cvtepi32_ps(sy);
                const __m128 n = _mm_rsqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(fsx, fsx), _mm_mul_ps(fsy, fsy)),
                                                         _mm_set1_ps(kSlopeScaleSquared)));
                const __m128 Nx = _mm_mul_ps(fsx, n), Ny = _mm_mul_ps(fsy, n),
                             Nz = _mm_mul_ps(_mm_set1_ps(kSlopeScale), n);

                // 2. Eye direction.
                const __m128 ex = _mm_load_ps(exColumn + i);
                const __m128 e = _mm_rsqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, ex), eyy), one));
                const __m128 Ex = _mm_mul_ps(ex, e), Ey = _mm_mul_ps(ey, e), Ez = e;

                const __m128i dif = pixels4(diffuseRow, x, W);
                const __m128i mat = pixels4(materialRow, x, W);
                __m128 C[3];
                channelsOf(dif, C);
                for (__m128& c : C)
                    c = _mm_div_ps(c, by255);
                __m128 materialBytes[3];
                channelsOf(mat, materialBytes);
                const __m128 R = _mm_div_ps(materialBytes[0], by255);
                const __m128 M = _mm_div_ps(materialBytes[1], by255);
                const __m128 S = _mm_div_ps(materialBytes[2], by255);

                // 3. Ambient, darkened where the pixel lies below its blurred surroundings.
                const __m128 c =
                    _mm_sub_ps(_mm_cvtepi32_ps(d0), _mm_mul_ps(_mm_set1_ps(0.25f), _mm_load_ps(blurRow + i)));
                const __m128 open = _mm_cmpge_ps(c, zero);
                const __m128 closed = _mm_cmplt_ps(c, _mm_set1_ps(-kCavityDepth));
                const __m128 ramp =
                    _mm_mul_ps(_mm_add_ps(c, _mm_set1_ps(kCavityDepth)), _mm_set1_ps(1.0f / kCavityDepth));
                const __m128 occlusion = select(open, one, select(closed, zero, ramp));
                __m128 K[3];
                for (int k = 0; k < 3; ++k)
                    K[k] = _mm_mul_ps(_mm_mul_ps(C[k], ambient), occlusion);

                // 4. Top light with a soft shadow marched up and to both sides.
                const __m128 shadow = _mm_load_ps(shadowRow + i);
                for (int k = 0; k < 3; ++k)
                    K[k] = _mm_add_ps(K[k], _mm_mul_ps(_mm_mul_ps(shadowColour[k], C[k]), shadow));

                // 5. Wrapped diffuse light; rough surfaces wrap further.
                const __m128 l = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Nx, Ldx), _mm_mul_ps(Ny, Ldy)), _mm_mul_ps(Nz, Ldz));
                const __m128 w = _mm_sub_ps(_mm_set1_ps(kWrap), _mm_mul_ps(half, R));
                const __m128 kd = _mm_div_ps(_mm_sub_ps(_mm_add_ps(half, _mm_mul_ps(half, l)), w), _mm_sub_ps(one, w));
                const __m128 lit = _mm_cmpgt_ps(kd, zero);
                for (int k = 0; k < 3; ++k)
                    K[k] = select(lit, _mm_add_ps(K[k], _mm_mul_ps(_mm_mul_ps(diffuseColour[k], C[k]), kd)), K[k]);

                // 6. Specular light, where the specular byte is not 0.
                const __m128i byteZero = _mm_setzero_si128();
                const __m128 shiny = _mm_castsi128_ps(_mm_andnot_si128(
                    _mm_cmpeq_epi32(_mm_srli_epi32(_mm_slli_epi32(mat, 8), 24), byteZero), _mm_set1_epi32(-1)));
                if (_mm_movemask_ps(shiny) & valid)
                {
                    const __m128 NL =
                        _mm_add_ps(_mm_add_ps(_mm_mul_ps(Nx, Lsx), _mm_mul_ps(Ny, Lsy)), _mm_mul_ps(Nz, Lsz));
                    const __m128 twoNL = _mm_mul_ps(two, NL);
                    const __m128 Vx = _mm_add_ps(minusLsx, _mm_mul_ps(twoNL, Nx));
                    const __m128 Vy = _mm_add_ps(minusLsy, _mm_mul_ps(twoNL, Ny));
                    const __m128 Vz = _mm_add_ps(minusLsz, _mm_mul_ps(twoNL, Nz));
                    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Vx, Ex), _mm_mul_ps(Vy, Ey)), _mm_mul_ps(Vz, Ez));
                    const __m128 facing = _mm_and_ps(shiny, _mm_cmpgt_ps(s, _mm_set1_ps(kSpecularThreshold)));
                    const int lanes = _mm_movemask_ps(facing) & valid;
                    if (lanes != 0)
                    {
                        alignas(16) float cosine[4], power[4] = {};
                        alignas(16) int32_t roughness[4];
                        _mm_store_ps(cosine, s);
                        _mm_store_si128(reinterpret_cast<__m128i*>(roughness), _mm_cvttps_epi32(materialBytes[0]));
                        for (int k = 0; k < 4; ++k)
                            if (lanes & (1 << k))
                                power[k] = specularPower(memoRow[x + k], cosine[k], specularExponents[roughness[k]]);
                        const __m128 p = _mm_load_ps(power);
                        const __m128 f =
                            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(half, M)), _mm_sub_ps(one, R)),
                                                  _mm_set1_ps(kSpecularGain)),
                                       p);
                        const __m128 shows = _mm_and_ps(facing, _mm_cmpneq_ps(f, zero));
                        const __m128 Sf = _mm_mul_ps(S, f);
                        for (int k = 0; k < 3; ++k)
                            K[k] = select(shows, _mm_add_ps(K[k], _mm_mul_ps(_mm_mul_ps(specularColour[k], C[k]), Sf)),
                                          K[k]);
                    }
                }

                // 7. Reflection of the sky on metal, blurrier where rough or curved.
                const __m128 metal = _mm_castsi128_ps(_mm_andnot_si128(
                    _mm_cmpeq_epi32(_mm_srli_epi32(_mm_slli_epi32(mat, 16), 24), byteZero), _mm_set1_epi32(-1)));
                const int metalLanes = _mm_movemask_ps(metal) & valid;
                if (metalLanes != 0)
                {
                    const __m128i cy = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(_mm_add_epi32(dmm, d0m), dpm),
                                                                   _mm_add_epi32(_mm_add_epi32(dmp, d0p), dpp)),
                                                     _mm_slli_epi32(_mm_add_epi32(_mm_add_epi32(dm0, d0), dp0), 1));
                    const __m128i cx = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(_mm_add_epi32(dmm, dm0), dmp),
                                                                   _mm_add_epi32(_mm_add_epi32(dpm, dp0), dpp)),
                                                     _mm_slli_epi32(_mm_add_epi32(_mm_add_epi32(d0m, d0), d0p), 1));
                    // Dividing an integer by a power of two equals multiplying by its inverse.
                    const __m128 byUnit = _mm_set1_ps(1.0f / kCurvatureUnit);
                    const __m128 fcy = _mm_mul_ps(_mm_cvtepi32_ps(cy), byUnit);
                    const __m128 fcx = _mm_mul_ps(_mm_cvtepi32_ps(cx), byUnit);
                    const __m128 q = _mm_add_ps(_mm_mul_ps(fcy, fcy), _mm_mul_ps(fcx, fcx));
                    const __m128 g = _mm_add_ps(one, _mm_mul_ps(skyBlur, q));
                    const __m128 lod =
                        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(kRoughnessLevels), R), _mm_mul_ps(half, fastLog2(g)));
                    const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Nx, Ex), _mm_mul_ps(Ny, Ey)), _mm_mul_ps(Nz, Ez));
                    const __m128 twoT = _mm_mul_ps(two, t);
                    const __m128 Dx = _mm_sub_ps(Ex, _mm_mul_ps(twoT, Nx));
                    const __m128 Dy = _mm_sub_ps(Ey, _mm_mul_ps(twoT, Ny));
                    const __m128 u = _mm_add_ps(_mm_mul_ps(skyU, _mm_sub_ps(half, _mm_mul_ps(half, Dx))), half);
                    const __m128 v = _mm_add_ps(_mm_mul_ps(skyV, _mm_add_ps(half, _mm_mul_ps(half, Dy))), half);
                    const __m128i j = _mm_cvttps_epi32(lod);
                    const __m128 phi = _mm_sub_ps(lod, _mm_cvtepi32_ps(j));
                    __m128 A[3];
                    sky.sample(j, u, v, A);
                    const __m128 between = _mm_cmpneq_ps(phi, zero);
                    const int betweenLanes = _mm_movemask_ps(between) & metalLanes;
                    if (betweenLanes != 0)
                    {
                        __m128 next[3];
                        sky.sample(_mm_add_epi32(j, _mm_set1_epi32(1)), u, v, next);
                        const __m128 oneMinusPhi = _mm_sub_ps(one, phi);
                        for (int k = 0; k < 3; ++k)
                            A[k] = select(between, _mm_add_ps(_mm_mul_ps(A[k], oneMinusPhi), _mm_mul_ps(next[k], phi)),
                                          A[k]);
                    }
                    for (int k = 0; k < 3; ++k)
                        K[k] =
                            select(metal,
                                   _mm_add_ps(K[k], _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(C[k], _mm_div_ps(A[k], by255)), M),
                                                               skyAmount)),
                                   K[k]);
                }

                // 8. Glow of the emissive parts, from the premultiplied levels of the diffuse pyramid.
                __m128 lit4[3];
                for (int k = 0; k < 3; ++k)
                    lit4[k] = _mm_add_ps(_mm_load_ps(glowRow[k] + i), K[k]);

                const __m128i words = toBytes(lit4);
                if (count == 4)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), words);
                else
                {
                    alignas(16) RGBA four[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(four), words);
                    std::memcpy(static_cast<void*>(out + x), four, static_cast<size_t>(count) * sizeof(RGBA));
                }
            }
        }
    }
}

} // namespace nemra
