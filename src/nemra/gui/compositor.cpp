#include "nemra/gui/compositor.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
        memo.power = static_cast<float>(std::pow(static_cast<long double>(cosine), static_cast<long double>(exponent)));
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

// Bilinear samples of one pyramid level along one row of pixel centres, with exactly the arithmetic of
// Mipmap::linearSample (same clamps, same order of operations), the row's share computed once.
template <class T>
class RowSampler
{
public:
    RowSampler(const Mipmap<T>& pyramid, int32_t level) noexcept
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
        _row0 = _image->scanline(iy);
        _row1 = _image->scanline(iy1);
    }

    typename Mipmap<T>::Sample sample(float x) const noexcept
    {
        if (_image == nullptr)
            return typename Mipmap<T>::Sample{};
        float u = x * _f - 0.5f;
        u = 0.0f < u ? u : 0.0f;
        u = static_cast<float>(_w) - 1.001f < u ? static_cast<float>(_w) - 1.001f : u;
        const int32_t ix = static_cast<int32_t>(u);
        const int32_t ix1 = ix + 1 < _w - 1 ? ix + 1 : _w - 1;
        const float tx = u - static_cast<float>(ix);
        const float ty = _ty;
        if constexpr (std::is_same_v<T, RGBA>)
        {
            const RGBA p00 = _row0[ix], p10 = _row0[ix1], p01 = _row1[ix], p11 = _row1[ix1];
            auto mix = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
                return (float(a) * (1.0f - tx) + float(b) * tx) * (1.0f - ty) + (float(c) * (1.0f - tx) + float(d) * tx) * ty;
            };
            return vek::vec4f{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g),
                              mix(p00.b, p10.b, p01.b, p11.b), mix(p00.a, p10.a, p01.a, p11.a)};
        }
        else
        {
            const float a = _row0[ix].l, b = _row0[ix1].l, c = _row1[ix].l, d = _row1[ix1].l;
            return (a * (1.0f - tx) + b * tx) * (1.0f - ty) + (c * (1.0f - tx) + d * tx) * ty;
        }
    }

private:
    const OwnedImage<T>* _image = nullptr;
    int32_t _w = 0, _h = 0;
    float _f = 1.0f;
    float _ty = 0.0f;
    const T* _row0 = nullptr;
    const T* _row1 = nullptr;
};

inline uint8_t toByte(float v) noexcept
{
    v = v < 1.0f ? v : 1.0f;
    v = v > 0.0f ? v : 0.0f; // also takes a NaN to 0
    return static_cast<uint8_t>(static_cast<int>(v * kByteScale));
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
    const vek::vec3f Ld = diffuseLightDirection;
    const vek::vec3f Ls = specularLightDirection;
    SpecularMemo* const memo = specularMemo(W, H);
    RowSampler<L16> depthLevels[4] = {{depthMap, 1}, {depthMap, 2}, {depthMap, 3}, {depthMap, 4}};
    RowSampler<RGBA> glowLevels[5] = {{diffuseMap, 1}, {diffuseMap, 2}, {diffuseMap, 3}, {diffuseMap, 4}, {diffuseMap, 5}};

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
        for (RowSampler<L16>& r : depthLevels)
            r.setRow(py);
        for (RowSampler<RGBA>& r : glowLevels)
            r.setRow(py);

        for (int x = area.x0; x < area.x1; ++x)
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
            const float ex = 0.5f - static_cast<float>(x) / fW;
            const float ey = static_cast<float>(y) / fH - 0.5f;
            const float e = vek::inverseSqrt(ex * ex + ey * ey + 1.0f);
            const float Ex = ex * e, Ey = ey * e, Ez = e;

            const RGBA dif = diffuseRow[x];
            const float Cr = static_cast<float>(dif.r) / 255.0f;
            const float Cg = static_cast<float>(dif.g) / 255.0f;
            const float Cb = static_cast<float>(dif.b) / 255.0f;
            const RGBA mat = materialRow[x];
            const float R = static_cast<float>(mat.r) / 255.0f;
            const float M = static_cast<float>(mat.g) / 255.0f;
            const float S = static_cast<float>(mat.b) / 255.0f;

            // 3. Ambient, darkened where the pixel lies below its blurred surroundings.
            const float px = static_cast<float>(x) + 0.5f;
            const float blurred = depthLevels[0].sample(px) + depthLevels[1].sample(px) + depthLevels[2].sample(px) +
                                  depthLevels[3].sample(px);
            const float c = static_cast<float>(d0) - 0.25f * blurred;
            float occlusion;
            if (c >= 0.0f)
                occlusion = 1.0f;
            else if (c < -kCavityDepth)
                occlusion = 0.0f;
            else
                occlusion = (c + kCavityDepth) * (1.0f / kCavityDepth);
            float Kr = Cr * ambientLevel * occlusion;
            float Kg = Cg * ambientLevel * occlusion;
            float Kb = Cb * ambientLevel * occlusion;

            // 4. Top light with a soft shadow marched up and to both sides.
            float shadowSum = 0.0f;
            for (int m = 1; m <= kShadowReach; ++m)
            {
                const L16* row = depth0.scanline(y - m > 0 ? y - m : 0);
                const int a = row[x + m < W - 1 ? x + m : W - 1].l;
                const int b = row[x - m > 0 ? x - m : 0].l;
                shadowSum += kShadowWeights.w[m] * (shadowTerm(d0 + m - a) + kShadowSideWeight * shadowTerm(d0 + m - b));
            }
            const float L1 = kShadowNormaliser * shadowSum;
            Kr += shadowLightColor.x * Cr * L1;
            Kg += shadowLightColor.y * Cg * L1;
            Kb += shadowLightColor.z * Cb * L1;

            // 5. Wrapped diffuse light; rough surfaces wrap further.
            const float l = Nx * Ld.x + Ny * Ld.y + Nz * Ld.z;
            const float w = kWrap - 0.5f * R;
            const float k = ((0.5f + 0.5f * l) - w) / (1.0f - w);
            if (k > 0.0f)
            {
                Kr += diffuseLightColor.x * Cr * k;
                Kg += diffuseLightColor.y * Cg * k;
                Kb += diffuseLightColor.z * Cb * k;
            }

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
                    {
                        const float sf = S * f;
                        Kr += specularLightColor.x * Cr * sf;
                        Kg += specularLightColor.y * Cg * sf;
                        Kb += specularLightColor.z * Cb * sf;
                    }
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
                vek::vec4f A = skybox.linearSample(j, u, v);
                if (phi != 0.0f)
                {
                    const vek::vec4f B = skybox.linearSample(j + 1, u, v);
                    A.x = A.x * (1.0f - phi) + B.x * phi;
                    A.y = A.y * (1.0f - phi) + B.y * phi;
                    A.z = A.z * (1.0f - phi) + B.z * phi;
                }
                Kr += Cr * (A.x / 255.0f) * M * skyboxAmount;
                Kg += Cg * (A.y / 255.0f) * M * skyboxAmount;
                Kb += Cb * (A.z / 255.0f) * M * skyboxAmount;
            }

            // 8. Glow of the emissive parts, from the premultiplied levels of the diffuse pyramid.
            static constexpr float glowWeights[6] = {0.0f, 0.3f / 255.0f, 0.45f / 255.0f, 0.375f / 255.0f,
                                                     0.225f / 255.0f, 0.15f / 255.0f};
            float Gr = 0.0f, Gg = 0.0f, Gb = 0.0f;
            for (int level = 1; level <= 5; ++level)
            {
                const vek::vec4f sample = glowLevels[level - 1].sample(px);
                Gr += sample.x * glowWeights[level];
                Gg += sample.y * glowWeights[level];
                Gb += sample.z * glowWeights[level];
            }

            out[x] = RGBA{toByte(Gr + Kr), toByte(Gg + Kg), toByte(Gb + Kb), 255};
        }
    }
}

} // namespace nemra
