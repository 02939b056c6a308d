#pragma once
// Pinning lit pictures bit for bit: a hash of the pixels, and a fingerprint of the processor's
// reciprocal-square-root estimate. The lighting uses that estimate, which differs between processor
// makers, so a pinned hash holds only where the fingerprint is the one it was taken with.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

namespace testsupport {

// FNV-1a over the red, green, blue and alpha bytes of n pixels.
template <class Pixel>
uint64_t fnv1a(const Pixel* px, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; ++i)
        for (uint8_t b : {px[i].r, px[i].g, px[i].b, px[i].a})
            h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// The estimate over a spread of inputs, hashed.
inline uint64_t rsqrtFingerprint()
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t i = 0; i < 65536; ++i)
    {
        const float x = 1.0f + static_cast<float>(i) * (3.0f / 65536.0f) + static_cast<float>(i % 7) * 1e5f;
        const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
        uint32_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        h = (h ^ bits) * 0x100000001b3ull;
    }
    return h;
}

// The fingerprint of the processors the pinned pictures were taken with (x86-64 Linux with glibc; the
// Windows build with mingw-w64 shows the same bytes).
constexpr uint64_t kReferenceRsqrtFingerprint = 0x739d8e8228417325ull;

// Whether pinned pictures hold here: the reference estimate and a C library whose long double power
// gives the reference's results.
inline bool pinnedPicturesHold()
{
#if !defined(__GLIBC__) && !defined(_WIN32)
    return false;
#else
    return rsqrtFingerprint() == kReferenceRsqrtFingerprint;
#endif
}

} // namespace testsupport
