#include "nemra/graphics/draw.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "nemra/graphics/saturate.h"
#include "vek/math/funcs.h"

namespace nemra {

namespace {

// No view is this large; clamping coordinates here keeps every index computation in range.
constexpr float kCoordLimit = 16777216.0f;

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kTwoPi = 2.0L * kPi;

float clampCoord(float v) noexcept
{
    return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

template <class... F>
bool allFinite(F... v) noexcept
{
    return (std::isfinite(v) && ...);
}

int32_t imax(int32_t a, int32_t b) noexcept { return a > b ? a : b; }
int32_t imin(int32_t a, int32_t b) noexcept { return a < b ? a : b; }

// What a primitive needs of its pixel type: the weight of a coverage, its full value, the blend.
template <class T>
struct PixelOps;

template <>
struct PixelOps<RGBA>
{
    static constexpr uint32_t full = 255;
    static uint32_t weight(float c) noexcept { return weightRGBA(c); }
    static void blend(RGBA& d, RGBA c, uint32_t w) noexcept { blendRGBA(d, c, w); }
};

template <>
struct PixelOps<L16>
{
    static constexpr uint32_t full = 65535;
    static uint32_t weight(float c) noexcept { return weightL16(c); }
    static void blend(L16& d, L16 c, uint32_t w) noexcept { blendL16(d, c, w); }
};

// Blends (or stores, at full weight) the colour over columns x0..x1-1 of rows y0..y1-1, clipped to the
// view. A weight of 0 changes nothing.
template <class T>
void spanFill(const ImageRef<T>& v, int32_t x0, int32_t y0, int32_t x1, int32_t y1, T c, uint32_t w) noexcept
{
    if (w == 0)
        return;
    x0 = imax(x0, 0);
    y0 = imax(y0, 0);
    x1 = imin(x1, v.w);
    y1 = imin(y1, v.h);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int32_t y = y0; y < y1; ++y)
    {
        T* row = v.scanline(y);
        if (w == PixelOps<T>::full)
        {
            for (int32_t x = x0; x < x1; ++x)
                row[x] = c;
        }
        else
        {
            for (int32_t x = x0; x < x1; ++x)
                PixelOps<T>::blend(row[x], c, w);
        }
    }
}

template <class T>
void putWeighted(const ImageRef<T>& v, int32_t x, int32_t y, T c, float coverage) noexcept
{
    if (x < 0 || y < 0 || x >= v.w || y >= v.h)
        return;
    uint32_t w = PixelOps<T>::weight(coverage);
    if (w != 0)
        PixelOps<T>::blend(v(x, y), c, w);
}

template <class T>
void aaFillRect(const ImageRef<T>& v, float x1, float y1, float x2, float y2, T c, float g) noexcept
{
    if (g == 0.0f || !allFinite(x1, y1, x2, y2, g))
        return;
    x1 = clampCoord(x1);
    x2 = clampCoord(x2);
    y1 = clampCoord(y1);
    y2 = clampCoord(y2);
    const float xa = x1 < x2 ? x1 : x2, xb = x1 < x2 ? x2 : x1;
    const float ya = y1 < y2 ? y1 : y2, yb = y1 < y2 ? y2 : y1;
    const int32_t ixa = floorToInt(xa), ixb = floorToInt(xb);
    const int32_t iya = floorToInt(ya), iyb = floorToInt(yb);

    const float L = 1.0f - (xa - static_cast<float>(ixa));
    const float R = xb - static_cast<float>(ixb);
    const float T_ = 1.0f - (ya - static_cast<float>(iya));
    const float B = yb - static_cast<float>(iyb);
    const float Lg = L * g;
    const float Rg = R * g;

    using Ops = PixelOps<T>;
    putWeighted(v, ixa, iya, c, Lg * T_);
    spanFill(v, ixa + 1, iya, ixb, iya + 1, c, Ops::weight(T_ * g));
    putWeighted(v, ixb, iya, c, T_ * Rg);
    spanFill(v, ixa, iya + 1, ixa + 1, iyb, c, Ops::weight(Lg));
    spanFill(v, ixb, iya + 1, ixb + 1, iyb, c, Ops::weight(Rg));
    putWeighted(v, ixa, iyb, c, Lg * B);
    spanFill(v, ixa + 1, iyb, ixb, iyb + 1, c, Ops::weight(B * g));
    putWeighted(v, ixb, iyb, c, Rg * B);
    // The interior lies strictly between the edge columns and rows; a rectangle inside one column or
    // one row has none.
    spanFill(v, ixa + 1, iya + 1, ixb, iyb, c, g == 1.0f ? Ops::full : Ops::weight(g));
}

void fillRectInt(const ImageRef<L16>& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2, L16 c, float g) noexcept
{
    if (g == 0.0f || !std::isfinite(g))
        return;
    const int32_t xa = imin(x1, x2), xb = imax(x1, x2), ya = imin(y1, y2), yb = imax(y1, y2);
    if (xa == xb || ya == yb || xb <= 0 || yb <= 0 || xa >= v.w || ya >= v.h)
        return;
    spanFill(v, xa, ya, xb, yb, c, g == 1.0f ? 65535u : weightL16(g));
}

template <float k>
void softDisc(const ImageRef<L16>& v, float x, float y, float r1, float r2, L16 c, float g) noexcept
{
    if (!allFinite(x, y, r1, r2, g))
        return;
    const int32_t xmin = imax(0, truncToInt(x - r2 - 1.0f));
    const int32_t xmax = imin(v.w, truncToInt(x + r2 + 1.0f));
    const int32_t ymin = imax(0, truncToInt(y - r2 - 1.0f));
    const int32_t ymax = imin(v.h, truncToInt(y + r2 + 1.0f));
    const float r1s = r1 * r1;
    const float r2s = r2 * r2;
    const float invRange = 1.0f / (r2s - r1s);
    for (int32_t py = ymin; py < ymax; ++py)
    {
        L16* row = v.scanline(py);
        const float dy = y - static_cast<float>(py);
        for (int32_t px = xmin; px < xmax; ++px)
        {
            const float dx = x - static_cast<float>(px);
            const float d2 = dx * dx + dy * dy;
            float coverage;
            if (d2 < r1s)
                coverage = 1.0f;
            else if (d2 < r2s)
            {
                const float t = (d2 - r1s) * invRange;
                if constexpr (k == 1.0f)
                    coverage = 1.0f - t;
                else
                    coverage = 1.0f - vek::powfOfExtended(t, k);
            }
            else
                continue;
            const uint32_t a16 = static_cast<uint32_t>(truncToInt(coverage * 65535.0f * g + 0.5f)) & 65535u;
            if (a16 != 0)
                blendL16(row[px], c, a16);
        }
    }
}

// The x-major (or, swapped, y-major) walk of aaLine: points one unit apart from (a1, b1) towards
// (a2, b2), up to and including a2 when it is reached exactly, never past it. The points are
// a1 + k = n + base for integers n, base the fraction of a1; only those near the view's extent
// [0, extent) along the major axis can touch it, so only they are visited: the loop is bounded by the
// view, whatever the length of the line, and never stalls where floats stop counting in ones.
template <class Put>
void walkLine(float a1, float b1, float a2, float b2, int32_t extent, Put put) noexcept
{
    const float da = a2 - a1;
    const float db = b2 - b1;
    // A point at a touches pixels floor(a) and floor(a) + 1.
    const double lo = -3.0;
    const double hi = static_cast<double>(extent) + 3.0;
    if (a2 > a1)
    {
        const double whole = std::floor(static_cast<double>(a1));
        const double base = static_cast<double>(a1) - whole; // in [0, 1)
        const double first = whole > lo ? whole : lo;
        double last = std::floor(static_cast<double>(a2) - base);
        if (last > hi)
            last = hi;
        for (double n = first; n <= last; n += 1.0)
        {
            const float a = static_cast<float>(n + base);
            if (a > a2)
                break;
            put(a, b1 + (a - a1) * db / da);
        }
    }
    else
    {
        const double whole = std::ceil(static_cast<double>(a1));
        const double base = static_cast<double>(a1) - whole; // in (-1, 0]
        const double first = whole < hi ? whole : hi;
        double last = std::ceil(static_cast<double>(a2) - base);
        if (last < lo)
            last = lo;
        for (double n = first; n >= last; n -= 1.0)
        {
            const float a = static_cast<float>(n + base);
            if (a < a2)
                break;
            put(a, b1 + (a - a1) * db / da);
        }
    }
}

template <class Put>
void lineImpl(float x1, float y1, float x2, float y2, int32_t w, int32_t h, Put put) noexcept
{
    if (!allFinite(x1, y1, x2, y2))
        return;
    if (std::fabs(x1 - x2) > std::fabs(y1 - y2))
    {
        walkLine(x1, y1, x2, y2, w, [&](float x, float y) { put(x, y); });
    }
    else
    {
        if (y1 == y2)
            return;
        walkLine(y1, x1, y2, x2, h, [&](float y, float x) { put(x, y); });
    }
}

[[gnu::always_inline]] inline void putPixel(const ImageRef<RGBA>& v, float x, float y, RGBA c, bool withAlpha,
                                            uint32_t alpha) noexcept
{
    if (!allFinite(x, y))
        return;
    // Farther out nothing of the 2 x 2 splat can land in the view.
    if (!(x > -2.0f && y > -2.0f && x < static_cast<float>(v.w) + 2.0f && y < static_cast<float>(v.h) + 2.0f))
        return;
    const int32_t xi = truncToInt(x * 256.0f);
    const int32_t yi = truncToInt(y * 256.0f);
    const int32_t ix = xi >> 8, iy = yi >> 8;
    const uint32_t fx = static_cast<uint32_t>(xi & 255), fy = static_cast<uint32_t>(yi & 255);
    uint32_t w00 = ((255 - fx) * (255 - fy)) >> 8;
    uint32_t w01 = ((255 - fx) * fy) >> 8;
    uint32_t w10 = (fx * (255 - fy)) >> 8;
    uint32_t w11 = (fx * fy) >> 8;
    if (withAlpha)
    {
        alpha &= 255;
        w00 = (w00 * alpha) >> 8;
        w01 = (w01 * alpha) >> 8;
        w10 = (w10 * alpha) >> 8;
        w11 = (w11 * alpha) >> 8;
    }
    // A weight of 0 leaves a pixel as it is (the blend gives d back), so it is not blended at all.
    auto put = [&](int32_t px, int32_t py, uint32_t w) {
        if (w != 0 && px >= 0 && py >= 0 && px < v.w && py < v.h)
            blendRGBA(v(px, py), c, w);
    };
    put(ix, iy, w00);
    put(ix, iy + 1, w01);
    put(ix + 1, iy, w10);
    put(ix + 1, iy + 1, w11);
}

void slope(const ImageRef<L16>& v, vek::box2i rect, L16 first, L16 second, bool vertical) noexcept
{
    if (v.w <= 0 || v.h <= 0 || rect.empty())
        return;
    const int32_t x0 = imax(rect.x0, 0), x1 = imin(rect.x1, v.w);
    const int32_t y0 = imax(rect.y0, 0), y1 = imin(rect.y1, v.h);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int64_t start = vertical ? rect.y0 : rect.x0;
    const int64_t length = vertical ? int64_t(rect.y1) - rect.y0 : int64_t(rect.x1) - rect.x0;
    const float inv = 1.0f / static_cast<float>(length);
    auto value = [&](int32_t at) -> uint16_t {
        const float f = static_cast<float>(int64_t(at) - start) * inv * 65535.0f + 0.5f;
        const uint32_t t = static_cast<uint32_t>(truncToInt(f)) & 65535u;
        return static_cast<uint16_t>((uint32_t(second.l) * t + uint32_t(first.l) * (65535u - t)) / 65535u);
    };
    for (int32_t y = y0; y < y1; ++y)
    {
        L16* row = v.scanline(y);
        if (vertical)
        {
            const L16 c{value(y)};
            for (int32_t x = x0; x < x1; ++x)
                row[x] = c;
        }
        else
        {
            for (int32_t x = x0; x < x1; ++x)
                row[x].l = value(x);
        }
    }
}

} // namespace

uint32_t weightRGBA(float coverage) noexcept
{
    return static_cast<uint32_t>(truncToInt(coverage * 255.0f + 0.5f)) & 255u;
}

uint32_t weightL16(float coverage) noexcept
{
    return static_cast<uint32_t>(truncToInt(coverage * 65535.0f + 0.5f)) & 65535u;
}

void aaFillRectFloat(const ImageRef<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, float g) noexcept
{
    aaFillRect(view, x1, y1, x2, y2, colour, g);
}

void aaFillRectFloat(const ImageRef<L16>& view, float x1, float y1, float x2, float y2, L16 colour, float g) noexcept
{
    aaFillRect(view, x1, y1, x2, y2, colour, g);
}

void aaFillRectFloat(const Crop<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, float g) noexcept
{
    aaFillRect(view.toRef(), x1, y1, x2, y2, colour, g);
}

void aaFillRectFloat(const Crop<L16>& view, float x1, float y1, float x2, float y2, L16 colour, float g) noexcept
{
    aaFillRect(view.toRef(), x1, y1, x2, y2, colour, g);
}

// The clipping is per span, not per pixel, so the unclipped variants keep it: they are as fast and a
// caller's slip cannot write outside the view.
void aaFillRectFloatUnclipped(const ImageRef<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, float g) noexcept
{
    aaFillRect(view, x1, y1, x2, y2, colour, g);
}

void aaFillRectFloatUnclipped(const ImageRef<L16>& view, float x1, float y1, float x2, float y2, L16 colour, float g) noexcept
{
    aaFillRect(view, x1, y1, x2, y2, colour, g);
}

void fillRectFloat(const ImageRef<L16>& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2, L16 colour, float g) noexcept
{
    fillRectInt(view, x1, y1, x2, y2, colour, g);
}

void fillRectFloat(const Crop<L16>& view, int32_t x1, int32_t y1, int32_t x2, int32_t y2, L16 colour, float g) noexcept
{
    fillRectInt(view.toRef(), x1, y1, x2, y2, colour, g);
}

void vline(const Crop<L16>& view, int32_t x, int32_t y1, int32_t y2, L16 colour, uint16_t a16) noexcept
{
    const ImageRef<L16> v = view.toRef();
    if (x < 0 || x >= v.w || y1 >= y2 || y2 <= 0 || y1 >= v.h || a16 == 0)
        return;
    spanFill(v, x, y1, x + 1, y2, colour, a16);
}

template <float curvature>
void aaSoftDisc(const ImageRef<L16>& view, float x, float y, float r1, float r2, L16 colour, float g) noexcept
{
    softDisc<curvature>(view, x, y, r1, r2, colour, g);
}

template <float curvature>
void aaSoftDisc(const Crop<L16>& view, float x, float y, float r1, float r2, L16 colour, float g) noexcept
{
    softDisc<curvature>(view.toRef(), x, y, r1, r2, colour, g);
}

template void aaSoftDisc<1.0f>(const ImageRef<L16>&, float, float, float, float, L16, float) noexcept;
template void aaSoftDisc<1.2f>(const ImageRef<L16>&, float, float, float, float, L16, float) noexcept;
template void aaSoftDisc<1.0f>(const Crop<L16>&, float, float, float, float, L16, float) noexcept;
template void aaSoftDisc<1.2f>(const Crop<L16>&, float, float, float, float, L16, float) noexcept;

namespace {

// atan2(y, x) from a polynomial in the octant's ratio; NaN where both are 0. Measured over every float
// ratio from 0 to 1, the polynomial is off by up to 2.033e-4 (at a ratio of 1, 1.8e-4 at 0.9); the
// turn to the other octants and the ratio's rounding add under 2e-7.
float approximateAngle(float y, float x) noexcept
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    if (!(big > 0.0f))
        return std::numeric_limits<float>::quiet_NaN();
    const float a = small / big;
    const float s = a * a;
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    if (ay > ax)
        r = 1.57079637f - r;
    if (x < 0.0f)
        r = 3.14159274f - r;
    return y < 0.0f ? -r : r;
}

// The approximate angle's error (2.035e-4 at most) and the float rounding of the sums and turns of
// angles below 10 (under 3e-6 together), with room to spare.
constexpr float kAngleMargin = 2.5e-4f;

enum class SectorPlace
{
    outside, // not in the arc, in neither of its turns
    inside,  // in the arc and past both ramps: full coverage
    unsure   // near an edge or a ramp: the exact angle decides
};

// Where a pixel at approximate angle t, with ramp width s, lies in the arc a1 .. a2, tested as the
// exact angle would be: in the arc itself or one turn up, then against a1 + s and a2 - s.
SectorPlace sectorPlace(float t, float a1, float a2, float s) noexcept
{
    if (!(t == t))
        return SectorPlace::unsure;
    auto within = [&](float v) { return a1 + kAngleMargin <= v && v <= a2 - kAngleMargin; };
    auto without = [&](float v) { return v < a1 - kAngleMargin || v > a2 + kAngleMargin; };
    float chosen = t;
    if (!within(t))
    {
        if (!without(t))
            return SectorPlace::unsure;
        const float turned = static_cast<float>(t + kTwoPi);
        if (without(turned))
            return SectorPlace::outside;
        if (!within(turned))
            return SectorPlace::unsure;
        chosen = turned;
    }
    if (chosen >= a1 + s + kAngleMargin && chosen + s <= a2 - kAngleMargin)
        return SectorPlace::inside;
    return SectorPlace::unsure;
}

} // namespace

void aaFillSector(const ImageRef<RGBA>& view, float x, float y, float r1, float r2, float a1, float a2, RGBA colour) noexcept
{
    if (a1 == a2 || !allFinite(x, y, r1, r2, a1, a2))
        return;
    const int32_t xmin = imax(0, floorToInt(x - r2 - 1.0f));
    const int32_t xmax = imin(view.w, imin(ceilToInt(x + r2 + 1.0f), INT32_MAX - 1) + 1);
    const int32_t ymin = imax(0, floorToInt(y - r2 - 1.0f));
    const int32_t ymax = imin(view.h, imin(ceilToInt(y + r2 + 1.0f), INT32_MAX - 1) + 1);

    if (a1 > a2)
        a2 = static_cast<float>(a2 + kTwoPi);
    if (a1 < -kPi || a2 < -kPi)
    {
        a1 = static_cast<float>(a1 + kTwoPi);
        a2 = static_cast<float>(a2 + kTwoPi);
    }

    const float inner = r1 - 1.0f > 0.0f ? r1 - 1.0f : 0.0f;
    const float innerSq = inner * inner;
    const float outerSq = (r2 + 1.0f) * (r2 + 1.0f);
    for (int32_t py = ymin; py < ymax; ++py)
    {
        RGBA* row = view.scanline(py);
        const float dy = static_cast<float>(py) - y;
        for (int32_t px = xmin; px < xmax; ++px)
        {
            const float dx = static_cast<float>(px) - x;
            const float d2 = dx * dx + dy * dy;
            if (d2 < innerSq || d2 > outerSq)
                continue;
            const float d = std::sqrt(d2);
            if (!(r1 <= d && d < r2))
                continue;
            float coverage;
            if (r2 < d + 1.0f)
                coverage = r2 - d;
            else if (d < r1 + 1.0f)
                coverage = d - r1;
            else
                coverage = 1.0f;

            // Most ring pixels lie clearly inside the arc, away from its ramps, or clearly outside it:
            // a cheap angle within kAngleMargin of the exact one tells them apart, and only the others
            // need the exact angle.
            const float s = 1.0f / d;
            const SectorPlace place = sectorPlace(approximateAngle(dy, dx), a1, a2, s);
            if (place == SectorPlace::outside)
                continue;
            if (place == SectorPlace::inside)
            {
                const uint32_t w = weightRGBA(coverage);
                if (w != 0)
                    blendRGBA(row[px], colour, w);
                continue;
            }
            float theta = vek::atan2fOfExtended(dy, dx);
            if (!(a1 <= theta && theta <= a2))
            {
                // The arc may reach past pi: the pixel's angle then counts one turn up, in the ramp too.
                const float turned = static_cast<float>(theta + kTwoPi);
                if (!(a1 <= turned && turned <= a2))
                    continue;
                theta = turned;
            }
            if (theta < a1 + s)
                coverage *= (theta - a1) / s;
            else if (theta + s > a2)
                coverage *= (a2 - theta) / s;
            const uint32_t w = weightRGBA(coverage);
            if (w != 0)
                blendRGBA(row[px], colour, w);
        }
    }
}

void verticalSlope(const ImageRef<L16>& view, vek::box2i rect, L16 first, L16 second) noexcept
{
    slope(view, rect, first, second, true);
}

void horizontalSlope(const ImageRef<L16>& view, vek::box2i rect, L16 first, L16 second) noexcept
{
    slope(view, rect, first, second, false);
}

void aaPutPixel(const ImageRef<RGBA>& view, float x, float y, RGBA colour, uint32_t alpha) noexcept
{
    putPixel(view, x, y, colour, true, alpha);
}

void aaPutPixel(const ImageRef<RGBA>& view, float x, float y, RGBA colour) noexcept
{
    putPixel(view, x, y, colour, false, 255);
}

void aaPutPixel(const Crop<RGBA>& view, float x, float y, RGBA colour, uint8_t alpha) noexcept
{
    putPixel(view.toRef(), x, y, colour, true, alpha);
}

void aaPutPixel(const Crop<RGBA>& view, float x, float y, RGBA colour) noexcept
{
    putPixel(view.toRef(), x, y, colour, false, 255);
}

// The lines put their points straight into a view of the target, worked out once per line.
void aaLine(const ImageRef<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, uint32_t alpha) noexcept
{
    lineImpl(x1, y1, x2, y2, view.w, view.h, [&](float x, float y) { putPixel(view, x, y, colour, true, alpha); });
}

void aaLine(const ImageRef<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour) noexcept
{
    lineImpl(x1, y1, x2, y2, view.w, view.h, [&](float x, float y) { putPixel(view, x, y, colour, false, 255); });
}

void aaLine(const Crop<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour, uint8_t alpha) noexcept
{
    aaLine(view.toRef(), x1, y1, x2, y2, colour, static_cast<uint32_t>(alpha));
}

void aaLine(const Crop<RGBA>& view, float x1, float y1, float x2, float y2, RGBA colour) noexcept
{
    aaLine(view.toRef(), x1, y1, x2, y2, colour);
}

} // namespace nemra
