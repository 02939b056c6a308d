/*
 * Builds and samples image pyramids in which each level is half the size of the one above.
 * generateNextLevel maps a changed rectangle of one level onto the next, chooses a filter (plain
 * box, alpha-weighted box, alpha-weighted box into premultiplied, or 1-3-3-1 cubic for RGBA; box
 * or cubic for L16 depth), and returns that rectangle so the caller can feed it to the following
 * level. The constructor takes a picture as level 0 and fills every level below it. Each filter
 * first clips its rectangle with clipToLevels. linearSample reads one level bilinearly.
 */
#include "nemra/graphics/mipmap.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nemra/core/nogc.h"

namespace nemra {

namespace {

// Copies a pixel's four bytes into a word through memcpy, so no pointer cast is needed; unpack
// does the reverse.
uint32_t pack(RGBA p) noexcept
{
    uint32_t v;
    std::memcpy(&v, &p, 4);
    return v;
}

RGBA unpack(uint32_t v) noexcept
{
    RGBA p;
    std::memcpy(static_cast<void*>(&p), &v, 4);
    return p;
}

// The four channels of a pixel in the four 16-bit lanes of a word, so that weighted sums of up to
// 64 x 255 add up without carrying into the next channel.
[[maybe_unused]] uint64_t widen(RGBA p) noexcept
{
    return uint64_t(p.r) | (uint64_t(p.g) << 16) | (uint64_t(p.b) << 32) | (uint64_t(p.a) << 48);
}

[[maybe_unused]] RGBA narrow(uint64_t v) noexcept
{
    // Keeps the low 8 bits of each lane, so callers shift and mask each sum below 256 first.
    return RGBA{uint8_t(v), uint8_t(v >> 16), uint8_t(v >> 32), uint8_t(v >> 48)};
}

// Saturates instead of wrapping: 300 becomes 255.
uint8_t clamp255(uint32_t v) noexcept { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// The part of dst that the filter may write: inside rect, dst, and the half of src.
template <class T>
bool clipToLevels(vek::box2i& r, const ImageRef<T>& dst, const ImageRef<T>& src) noexcept
{
    // A destination pixel reads source columns 2x and 2x + 1, so only columns below src.w / 2
    // exist and an odd last source column or row is dropped; for example, a source 7 wide and a
    // destination 5 wide give w = 3.
    const int32_t w = dst.w < src.w / 2 ? dst.w : src.w / 2;
    const int32_t h = dst.h < src.h / 2 ? dst.h : src.h / 2;
    if (r.x0 < 0)
        r.x0 = 0;
    if (r.y0 < 0)
        r.y0 = 0;
    if (r.x1 > w)
        r.x1 = w;
    if (r.y1 > h)
        r.y1 = h;
    // An empty or inverted rectangle returns false, and the filter then writes nothing.
    return r.x0 < r.x1 && r.y0 < r.y1;
}

// Separable cubic filter over one destination row: Col(c) gives the vertical 1-3-3-1 sum of source
// column c; the horizontal sums reuse the columns shared by neighbouring destination pixels.
template <class Acc, class Col, class Store>
void cubicRow(int32_t x0, int32_t x1, int32_t srcW, Col col, Store store) noexcept
{
    // vm1 is source column 2x - 1, clamped to column 0 for the first destination column; v0 is
    // column 2x.
    Acc vm1 = col(2 * x0 - 1 > 0 ? 2 * x0 - 1 : 0);
    Acc v0 = col(2 * x0);
    for (int32_t x = x0; x < x1; ++x)
    {
        const Acc v1 = col(2 * x + 1);
        // Column 2x + 1 never needs clamping, because clipToLevels keeps x below srcW / 2; only 2x
        // + 2 can pass the right edge, and then the last column repeats.
        const Acc v2 = col(2 * x + 2 < srcW - 1 ? 2 * x + 2 : srcW - 1);
        // The weights total 8 across and 8 down, so each store divides by 64.
        store(x, vm1 + 3 * v0 + 3 * v1 + v2);
        // Only the last destination column clamps; the next one starts at columns 2x + 1 and 2x + 2.
        vm1 = v1;
        v0 = v2;
    }
}


// One destination pixel of each RGBA filter, from its 2 x 2 source pixels. The vector loops below
// compute the same integers several pixels at a time; these do the edges and the tails.
RGBA boxPixel(const RGBA* s0, const RGBA* s1, int32_t x) noexcept
{
    // Red and blue, then green and alpha, two channels per word.
    const uint32_t a = pack(s0[2 * x]), b = pack(s0[2 * x + 1]), c = pack(s1[2 * x]), e = pack(s1[2 * x + 1]);
    // Each word carries two channels in 16-bit halves. Four bytes plus 2 stay below 1024, so
    // nothing carries between halves; for example, reds 10, 11, 12 and 13 plus 2 give 48, and
    // shifting by 2 gives 12.
    const uint32_t lo = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) + (e & 0x00FF00FFu) + 0x00020002u;
    const uint32_t hi = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) + ((c >> 8) & 0x00FF00FFu)
                        + ((e >> 8) & 0x00FF00FFu) + 0x00020002u;
    // The shift by 2 divides by 4, and the mask drops bits that moved down from the upper channel.
    return unpack(((lo >> 2) & 0x00FF00FFu) | (((hi >> 2) & 0x00FF00FFu) << 8));
}

// Sums channel x alpha over the 2 x 2 block, at most 4 x 255 x 255, and divides by 1024 with
// rounding. For example, four pixels of red 200 and alpha 255 give (204000 + 512) >> 10 = 199, and
// the alpha channel gives 254.
RGBA premulPixel(const RGBA* s0, const RGBA* s1, int32_t x) noexcept
{
    const RGBA p[4] = {s0[2 * x], s0[2 * x + 1], s1[2 * x], s1[2 * x + 1]};
    uint32_t sr = 0, sg = 0, sb = 0, sa = 0;
    for (const RGBA& q : p)
    {
        sr += uint32_t(q.r) * q.a;
        sg += uint32_t(q.g) * q.a;
        sb += uint32_t(q.b) * q.a;
        sa += uint32_t(q.a) * q.a;
    }
    return RGBA{clamp255((sr + 512) >> 10), clamp255((sg + 512) >> 10), clamp255((sb + 512) >> 10),
                clamp255((sa + 512) >> 10)};
}

#if defined(__SSE2__)
// Two RGBA pixels as eight 16-bit lanes.
inline __m128i loadTwo(const RGBA* p) noexcept
{
    // Loads 8 bytes and widens each byte to a 16-bit lane, so lanes 0-3 hold the first pixel and
    // lanes 4-7 the second.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

inline __m128i loadOne(const RGBA* p) noexcept
{
    // The pixel fills lanes 0-3 and the upper lanes are zero.
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pack(*p))), _mm_setzero_si128());
}

// A saturating pack turns the lanes into bytes, and only the low four lanes are stored.
inline void storeOne(RGBA* d, __m128i lanes16) noexcept
{
    *d = unpack(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes16, lanes16))));
}

// a + 3 (b + c) + d, lane by lane: the 1-3-3-1 weights.
inline __m128i weigh1331(__m128i a, __m128i b, __m128i c, __m128i d) noexcept
{
    // Forms 3(b + c) as t + t + t; the largest total, 8 x 255 = 2040, fits a 16-bit lane.
    const __m128i t = _mm_add_epi16(b, c);
    return _mm_add_epi16(_mm_add_epi16(a, d), _mm_add_epi16(t, _mm_add_epi16(t, t)));
}

// The colour channels times alpha (at most 255 x 255, so 16 bits hold them), of two pixels.
inline __m128i timesAlpha(__m128i two) noexcept
{
    // Shuffle 0xFF copies lane 3 into lanes 0-3 and lane 7 into lanes 4-7, so each pixel's
    // channels are multiplied by its own alpha, and the alpha lane becomes alpha squared.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(two, 0xFF), 0xFF);
    return _mm_mullo_epi16(two, alpha);
}

// The four 32-bit sums of one destination pixel from the products of its 2 x 2 source pixels.
inline __m128i sumProducts(__m128i top, __m128i bottom) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    // Adds the left and right pixel of a row after widening each lane to 32 bits, because four
    // products of up to 65025 overflow 16 bits.
    const __m128i a = _mm_add_epi32(_mm_unpacklo_epi16(top, zero), _mm_unpackhi_epi16(top, zero));
    const __m128i b = _mm_add_epi32(_mm_unpacklo_epi16(bottom, zero), _mm_unpackhi_epi16(bottom, zero));
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(a, b), _mm_set1_epi32(512)), 10);
}
#endif

} // namespace

// Each destination pixel is the rounded mean of its 2 x 2 source block, channel by channel.
void generateLevelBoxRGBA(const ImageRef<RGBA>& dst, const ImageRef<RGBA>& src, vek::box2i r) noexcept
{
    if (!clipToLevels(r, dst, src))
        return;
    for (int32_t y = r.y0; y < r.y1; ++y)
    {
        const RGBA* s0 = src.scanline(2 * y);
        const RGBA* s1 = src.scanline(2 * y + 1);
        RGBA* d = dst.scanline(y);
        int32_t x = r.x0;
#if defined(__SSE2__)
        // Two destination pixels per step.
        const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
        // Each step reads four source pixels (16 bytes) from each of the two rows and writes two
        // destination pixels.
        for (; x + 1 < r.x1; x += 2)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 2 * x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 2 * x));
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            // lo holds the two source pixels of destination x and hi those of x + 1; adding each
            // register to its own upper half sums the pair, and unpacklo_epi64 places both results
            // side by side.
            const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
            const __m128i mean = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(mean, mean));
        }
#endif
        // This finishes an odd last column, or does the whole row when SSE2 is absent.
        for (; x < r.x1; ++x)
            d[x] = boxPixel(s0, s1, x);
    }
}

// The same rounded 2 x 2 mean on 16-bit depth values; four times 65535 plus 2 fits in 32 bits.
void generateLevelBoxL16(const ImageRef<L16>& dst, const ImageRef<L16>& src, vek::box2i r) noexcept
{
    if (!clipToLevels(r, dst, src))
        return;
    for (int32_t y = r.y0; y < r.y1; ++y)
    {
        const L16* s0 = src.scanline(2 * y);
        const L16* s1 = src.scanline(2 * y + 1);
        L16* d = dst.scanline(y);
        for (int32_t x = r.x0; x < r.x1; ++x)
        {
            const uint32_t sum = uint32_t(s0[2 * x].l) + s0[2 * x + 1].l + s1[2 * x].l + s1[2 * x + 1].l + 2;
            d[x].l = static_cast<uint16_t>(sum >> 2);
        }
    }
}

// Colour is the alpha-weighted mean of the block (sum of channel x alpha over sum of alpha), so
// transparent pixels add no colour, and alpha is the plain rounded mean. For example, red 200 at
// alpha 255 beside three transparent pixels gives red 200 and alpha (255 + 2) >> 2 = 64.
void generateLevelBoxAlphaCovRGBA(const ImageRef<RGBA>& dst, const ImageRef<RGBA>& src, vek::box2i r) noexcept
{
    if (!clipToLevels(r, dst, src))
        return;
    for (int32_t y = r.y0; y < r.y1; ++y)
    {
        const RGBA* s0 = src.scanline(2 * y);
        const RGBA* s1 = src.scanline(2 * y + 1);
        RGBA* d = dst.scanline(y);
        for (int32_t x = r.x0; x < r.x1; ++x)
        {
            const uint32_t sa = uint32_t(s0[2 * x].a) + s0[2 * x + 1].a + s1[2 * x].a + s1[2 * x + 1].a;
            // When all four pixels are transparent the division would be by zero, so the result is
            // transparent black.
            if (sa == 0)
            {
                d[x] = RGBA{0, 0, 0, 0};
                continue;
            }
#if defined(__SSE2__)
            // The same single-precision division, four channels at a time (the sums are exact in
            // floats); the fourth lane is replaced by the mean alpha.
            const __m128i zero = _mm_setzero_si128();
            const __m128i a = timesAlpha(loadTwo(s0 + 2 * x)), b = timesAlpha(loadTwo(s1 + 2 * x));
            const __m128i sums = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(a, zero), _mm_unpackhi_epi16(a, zero)),
                                               _mm_add_epi32(_mm_unpacklo_epi16(b, zero), _mm_unpackhi_epi16(b, zero)));
            const __m128 q = _mm_add_ps(_mm_div_ps(_mm_cvtepi32_ps(sums), _mm_set1_ps(static_cast<float>(sa))), _mm_set1_ps(0.5f));
            // Each quotient is a weighted mean of bytes, at most 255 after the +0.5, so truncating
            // and the two saturating packs lose nothing.
            const __m128i words = _mm_packs_epi32(_mm_cvttps_epi32(q), zero);
            RGBA out = unpack(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
            out.a = clamp255((sa + 2) >> 2);
            d[x] = out;
#else
            uint32_t sr = 0, sg = 0, sb = 0;
            for (const RGBA& q : {s0[2 * x], s0[2 * x + 1], s1[2 * x], s1[2 * x + 1]})
            {
                sr += uint32_t(q.r) * q.a;
                sg += uint32_t(q.g) * q.a;
                sb += uint32_t(q.b) * q.a;
            }
            const float total = static_cast<float>(sa);
            // Adding 0.5 and truncating rounds each quotient to the nearest integer.
            auto channel = [&](uint32_t sum) {
                return clamp255(static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(sum) / total + 0.5f)));
            };
            d[x] = RGBA{channel(sr), channel(sg), channel(sb), clamp255((sa + 2) >> 2)};
#endif
        }
    }
}

// Writes premultiplied output: each channel is the block's sum of channel x alpha divided by 1024,
// as in premulPixel.
void generateLevelBoxAlphaCovIntoPremulRGBA(const ImageRef<RGBA>& dst, const ImageRef<RGBA>& src, vek::box2i r) noexcept
{
    if (!clipToLevels(r, dst, src))
        return;
    for (int32_t y = r.y0; y < r.y1; ++y)
    {
        const RGBA* s0 = src.scanline(2 * y);
        const RGBA* s1 = src.scanline(2 * y + 1);
        RGBA* d = dst.scanline(y);
        int32_t x = r.x0;
#if defined(__SSE2__)
        // Two destination pixels per step; the sums stay below 255 x 255 x 4, the results below 255.
        const __m128i zero = _mm_setzero_si128();
        for (; x + 1 < r.x1; x += 2)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 2 * x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 2 * x));
            // left is destination x (source pixels 2x and 2x + 1 of both rows), and right is
            // destination x + 1.
            const __m128i left = sumProducts(timesAlpha(_mm_unpacklo_epi8(a, zero)), timesAlpha(_mm_unpacklo_epi8(b, zero)));
            const __m128i right = sumProducts(timesAlpha(_mm_unpackhi_epi8(a, zero)), timesAlpha(_mm_unpackhi_epi8(b, zero)));
            const __m128i words = _mm_packs_epi32(left, right);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(words, words));
        }
#endif
        for (; x < r.x1; ++x)
            d[x] = premulPixel(s0, s1, x);
    }
}

// Each destination pixel weights a 4 x 4 source block, columns and rows 2x - 1 to 2x + 2, by
// 1-3-3-1 in both directions and divides by 64 with rounding; rows and columns outside the picture
// repeat the edge.
void generateLevelCubicRGBA(const ImageRef<RGBA>& dst, const ImageRef<RGBA>& src, vek::box2i r) noexcept
{
    if (!clipToLevels(r, dst, src))
        return;
    const int32_t srcW = src.w, srcH = src.h;
    for (int32_t y = r.y0; y < r.y1; ++y)
    {
        // Rows 2y - 1 and 2y + 2 are clamped to the picture; rows 2y and 2y + 1 always exist
        // because clipToLevels keeps y below src.h / 2.
        const RGBA* rows[4] = {src.scanline(2 * y - 1 > 0 ? 2 * y - 1 : 0), src.scanline(2 * y), src.scanline(2 * y + 1),
                               src.scanline(2 * y + 2 < srcH - 1 ? 2 * y + 2 : srcH - 1)};
        RGBA* d = dst.scanline(y);
#if defined(__SSE2__)
        // Vertical 1-3-3-1 sums of source columns in 16-bit lanes (at most 8 x 255), two columns per
        // register; each destination pixel takes columns 2x - 1 .. 2x + 2.
        auto one = [&](int32_t c) {
            return weigh1331(loadOne(rows[0] + c), loadOne(rows[1] + c), loadOne(rows[2] + c), loadOne(rows[3] + c));
        };
        auto pair = [&](int32_t c) {
            return weigh1331(loadTwo(rows[0] + c), loadTwo(rows[1] + c), loadTwo(rows[2] + c), loadTwo(rows[3] + c));
        };
        __m128i before = one(2 * r.x0 - 1 > 0 ? 2 * r.x0 - 1 : 0); // column 2x - 1, low lanes
        __m128i current = pair(2 * r.x0);                           // columns 2x and 2x + 1
        const __m128i rounding = _mm_set1_epi16(32);
        for (int32_t x = r.x0; x < r.x1; ++x)
        {
            // Column 2x + 2 (the last column repeats at the right edge), with 2x + 3 when it exists.
            const int32_t c = 2 * x + 2;
            // Only the last column that the picture allows has no column 2x + 3; there a single
            // clamped column is loaded, and its zero upper lanes are left over when the loop ends.
            const __m128i next = c + 1 <= srcW - 1 ? pair(c) : one(c <= srcW - 1 ? c : srcW - 1);
            // middle adds columns 2x and 2x + 1 in the low lanes, and sum then holds before + 3
            // middle + next; only the low four lanes are stored.
            const __m128i middle = _mm_add_epi16(current, _mm_srli_si128(current, 8));
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(before, next), _mm_add_epi16(middle, _mm_add_epi16(middle, middle)));
            // The largest sum, 64 x 255 = 16320, plus 32 fits 16 bits; the shift by 6 divides by
            // 64.
            storeOne(d + x, _mm_srli_epi16(_mm_add_epi16(sum, rounding), 6));
            // Slides the window by two columns: before becomes 2x + 1 and current becomes 2x + 2
            // and 2x + 3, ready for destination x + 1.
            before = _mm_srli_si128(current, 8);
            current = next;
        }
#else
        cubicRow<uint64_t>(
            r.x0, r.x1, srcW,
            [&](int32_t c) {
                return widen(rows[0][c]) + 3 * widen(rows[1][c]) + 3 * widen(rows[2][c]) + widen(rows[3][c]);
            },
            [&](int32_t x, uint64_t sum) {
                // Adding 32 to every lane and shifting by 6 divides each lane by 64; the mask
                // clears bits that moved down from the lane above.
                d[x] = narrow(((sum + 0x0020002000200020ull) >> 6) & 0x00FF00FF00FF00FFull);
            });
#endif
    }
}

// Depth uses the same 1-3-3-1 filter; 64 x 65535 fits in the 32-bit sums.
void generateLevelCubicL16(const ImageRef<L16>& dst, const ImageRef<L16>& src, vek::box2i r) noexcept
{
    if (!clipToLevels(r, dst, src))
        return;
    const int32_t srcW = src.w, srcH = src.h;
    for (int32_t y = r.y0; y < r.y1; ++y)
    {
        const L16* rows[4] = {src.scanline(2 * y - 1 > 0 ? 2 * y - 1 : 0), src.scanline(2 * y), src.scanline(2 * y + 1),
                              src.scanline(2 * y + 2 < srcH - 1 ? 2 * y + 2 : srcH - 1)};
        L16* d = dst.scanline(y);
        cubicRow<uint32_t>(
            r.x0, r.x1, srcW,
            [&](int32_t c) {
                return uint32_t(rows[0][c].l) + 3 * uint32_t(rows[1][c].l) + 3 * uint32_t(rows[2][c].l) + uint32_t(rows[3][c].l);
            },
            [&](int32_t x, uint32_t sum) { d[x].l = static_cast<uint16_t>((sum + 32) >> 6); });
    }
}

// factors[i] is 2 to the power -i, the size of level i relative to level 0, for levels 0 to 13.
template <class T>
const float Mipmap<T>::factors[14] = {1.0f,         0.5f,          0.25f,         0.125f,        0.0625f,
                                      0.03125f,     0.015625f,     0.0078125f,    0.00390625f,   0.001953125f,
                                      0.0009765625f, 0.00048828125f, 0.000244140625f, 0.0001220703125f};

// size allocates every level for the picture's dimensions, and then level 0's fresh image is
// replaced by the picture itself, so the pyramid owns it. Each later level is generated from the
// one above, and the returned rectangle bounds the next step.
template <class T>
Mipmap<T>::Mipmap(int32_t maxLevel, OwnedImage<T>* image) noexcept
{
    size(maxLevel, image->w, image->h);
    if (levels.length() == 0)
    {
        // Nothing to show (an empty picture): the pyramid stays empty and the picture is released.
        destroyAndFree(image);
        return;
    }
    destroyAndFree(levels[0]);
    levels[0] = image;
    vek::box2i r{0, 0, image->w, image->h};
    for (size_t i = 1; i < levels.length(); ++i)
        r = generateNextLevel(i <= 2 ? Quality::box : Quality::cubic, r, static_cast<int32_t>(i));
}

template <class T>
Mipmap<T>::~Mipmap() noexcept
{
    for (OwnedImage<T>* level : levels)
        destroyAndFree(level);
}

template <class T>
void Mipmap<T>::size(int32_t maxLevel, int32_t width, int32_t height) noexcept
{
    // Counts levels until a side halves to 0 or maxLevel + 1 levels exist; for example, 10 x 3
    // with maxLevel 5 gives two levels, 10 x 3 and 5 x 1.
    size_t n = 0;
    if (maxLevel >= 0 && width > 0 && height > 0)
    {
        int32_t w = width, h = height;
        while (w != 0 && h != 0 && n < static_cast<size_t>(maxLevel) + 1)
        {
            ++n;
            w >>= 1;
            h >>= 1;
        }
    }
    setLevels(n);
    for (size_t i = 0; i < n; ++i)
        levels[i]->size(width >> i, height >> i);
}

template <class T>
void Mipmap<T>::setLevels(size_t n) noexcept
{
    // Existing level objects are kept, and only new slots get fresh empty images.
    const size_t old = levels.length();
    if (n < old)
    {
        // A smaller editor (or none) needs fewer levels: the surplus ones go.
        for (size_t i = n; i < old; ++i)
            destroyAndFree(levels[i]);
        levels.resize(n);
        return;
    }
    levels.resize(n);
    for (size_t i = old; i < n; ++i)
        levels[i] = mallocNew<OwnedImage<T>>();
}

template <class T>
vek::box2i Mipmap<T>::impactOnNextLevel(Quality quality, vek::box2i area, int32_t width, int32_t height) noexcept
{
    int64_t x0, y0, x1, y1;
    if (quality == Quality::cubic)
    {
        // Integer division truncates toward zero, so area.x0 = 0 gives (0 - 1) / 2 = 0 rather than
        // -1.
        x0 = (int64_t(area.x0) - 1) / 2;
        y0 = (int64_t(area.y0) - 1) / 2;
        x1 = (int64_t(area.x1) + 2) / 2;
        y1 = (int64_t(area.y1) + 2) / 2;
    }
    else
    {
        x0 = int64_t(area.x0) / 2;
        y0 = int64_t(area.y0) / 2;
        x1 = (int64_t(area.x1) + 1) / 2;
        y1 = (int64_t(area.y1) + 1) / 2;
    }
    const vek::box2i t{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
    // An empty mapped rectangle is returned as it is, and nothing is generated from it.
    if (t.x0 == t.x1 || t.y0 == t.y1)
        return t;
    const vek::box2i next{0, 0, width / 2, height / 2};
    if (next.x0 == next.x1 || next.y0 == next.y1)
        return next;
    vek::box2i r;
    r.x0 = t.x0 > next.x0 ? t.x0 : next.x0;
    r.y0 = t.y0 > next.y0 ? t.y0 : next.y0;
    r.x1 = t.x1 < next.x1 ? t.x1 : next.x1;
    r.y1 = t.y1 < next.y1 ? t.y1 : next.y1;
    // When the rectangles do not overlap, the result collapses to an empty box instead of an
    // inverted one.
    if (r.x1 < r.x0)
        r.x1 = r.x0;
    if (r.y1 < r.y0)
        r.y1 = r.y0;
    return r;
}

template <class T>
vek::box2i Mipmap<T>::generateNextLevel(Quality quality, vek::box2i rect, int32_t i) noexcept
{
    // A level index outside 1 .. length - 1 has no level above it, so the call returns an empty
    // box and writes nothing.
    if (i < 1 || static_cast<size_t>(i) >= levels.length())
        return {};
    const OwnedImage<T>& above = *levels[i - 1];
    const vek::box2i r = impactOnNextLevel(quality, rect, above.w, above.h);
    const ImageRef<T> dst = levels[i]->toRef();
    const ImageRef<T> src = above.toRef();
    // if constexpr keeps the RGBA-only filters out of the L16 instantiation.
    if constexpr (std::is_same_v<T, RGBA>)
    {
        switch (quality)
        {
            case Quality::cubic: generateLevelCubicRGBA(dst, src, r); break;
            case Quality::boxAlphaCov: generateLevelBoxAlphaCovRGBA(dst, src, r); break;
            case Quality::boxAlphaCovIntoPremul: generateLevelBoxAlphaCovIntoPremulRGBA(dst, src, r); break;
            case Quality::box:
            default: generateLevelBoxRGBA(dst, src, r); break;
        }
    }
    else
    {
        // Depth has no alpha: its pyramids use the box and cubic filters only.
        if (quality == Quality::cubic)
            generateLevelCubicL16(dst, src, r);
        else
            generateLevelBoxL16(dst, src, r);
    }
    return r;
}

// Clamps the level, takes the four neighbouring pixels and the fractions tx and ty from
// levelSamplePoint, and blends bilinearly; an empty pyramid or an empty level gives a default
// Sample.
template <class T>
typename Mipmap<T>::Sample Mipmap<T>::linearSample(int32_t level, float x, float y) const noexcept
{
    const size_t n = levels.length();
    if (n == 0)
        return Sample{};
    if (level < 0)
        level = 0;
    if (static_cast<size_t>(level) > n - 1)
        level = static_cast<int32_t>(n - 1);
    const OwnedImage<T>& image = *levels[level];
    const int32_t W = image.w, H = image.h;
    if (W <= 0 || H <= 0)
        return Sample{};
    // Deeper than the table (a pyramid of a picture over 16384 pixels wide): the same powers of two.
    const float f = level < 14 ? factors[level] : 1.0f / static_cast<float>(int64_t(1) << (level < 62 ? level : 62));

    const LevelSamplePoint p = levelSamplePoint(W, H, f, x, y);
    const int32_t ix = p.ix, iy = p.iy, ix1 = p.ix1, iy1 = p.iy1;
    const float tx = p.tx, ty = p.ty;

    if constexpr (std::is_same_v<T, RGBA>)
    {
        const RGBA p00 = image(ix, iy), p10 = image(ix1, iy), p01 = image(ix, iy1), p11 = image(ix1, iy1);
        auto mix = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
            // Interpolates across, then down; for example, values 0 and 100 with tx = 0.25 and ty
            // = 0 give 25.
            return (float(a) * (1.0f - tx) + float(b) * tx) * (1.0f - ty) + (float(c) * (1.0f - tx) + float(d) * tx) * ty;
        };
        return vek::vec4f{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
                          mix(p00.a, p10.a, p01.a, p11.a)};
    }
    else
    {
        const float a = image(ix, iy).l, b = image(ix1, iy).l, c = image(ix, iy1).l, d = image(ix1, iy1).l;
        return (a * (1.0f - tx) + b * tx) * (1.0f - ty) + (c * (1.0f - tx) + d * tx) * ty;
    }
}

// The member templates are defined only in this file, so only RGBA and L16 pyramids are available
// to other files.
template class Mipmap<RGBA>;
template class Mipmap<L16>;

} // namespace nemra
