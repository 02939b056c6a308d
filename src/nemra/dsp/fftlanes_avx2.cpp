// The batched transforms on AVX2: four or eight lanes. The whole file is built for AVX2 (never FMA: every
// operation rounds as in the SSE2 build); only the processor identification leads here.

#include "nemra/dsp/fftlanes.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace nemra::fftlanes::kernelsWide256 {

constexpr int kWidestLanes = 8;
#define NEMRA_FFTLANES_KERNELS_INSIDE
#include "nemra/dsp/fftlanes_kernels.h"
#undef NEMRA_FFTLANES_KERNELS_INSIDE

} // namespace nemra::fftlanes::kernelsWide256

#pragma GCC pop_options
