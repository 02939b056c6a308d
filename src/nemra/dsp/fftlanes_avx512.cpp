// The batched transforms on AVX-512: four, eight or sixteen lanes. The whole file is built for AVX-512F
// (never FMA: every operation rounds as in the SSE2 build); only the processor identification leads here.

#include "nemra/dsp/fftlanes.h"

#pragma GCC push_options
#pragma GCC target("avx512f")

namespace nemra::fftlanes::kernelsWide512 {

constexpr int kWidestLanes = 16;
#define NEMRA_FFTLANES_KERNELS_INSIDE
#include "nemra/dsp/fftlanes_kernels.h"
#undef NEMRA_FFTLANES_KERNELS_INSIDE

} // namespace nemra::fftlanes::kernelsWide512

#pragma GCC pop_options
