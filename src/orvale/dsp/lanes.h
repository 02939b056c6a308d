#pragma once
// The lanes of the vector registers as the compiler's vector types, for kernels written once with
// the lane count as a parameter: their operators act lane by lane as the scalar operators do (no
// contraction, as everywhere in this code), so every width gives the same bits per lane. A width
// beyond 128 bits is used only inside functions built for it (NEMRA_WIDE_KERNEL, which inlines
// everything it calls).

#include <cstdint>

namespace orvale {

typedef double F64x2 __attribute__((vector_size(16)));  // the lanes of __m128d
typedef double F64x4 __attribute__((vector_size(32)));  // the lanes of __m256d
typedef float F32x2 __attribute__((vector_size(8)));    // the low half of __m128
typedef float F32x4 __attribute__((vector_size(16)));   // the lanes of __m128
typedef float F32x8 __attribute__((vector_size(32)));   // the lanes of __m256
typedef int32_t I32x4 __attribute__((vector_size(16))); // the lanes of __m128i
typedef int32_t I32x8 __attribute__((vector_size(32))); // the lanes of __m256i

// The number of lanes of a vector type.
template <class V>
constexpr int kLanesOf = static_cast<int>(sizeof(V) / sizeof(V{}[0]));

// Every lane c.
template <class V, class T>
inline V splat(T c) noexcept
{
    return V{} + static_cast<decltype(V{}[0] + 0)>(c);
}

} // namespace orvale
