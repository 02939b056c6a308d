// The batched transforms on SSE2, the baseline of every x86 build: four lanes.

#include "nemra/dsp/fftlanes.h"

namespace nemra::fftlanes::sse2 {

constexpr int kWidestLanes = 4;
#define NEMRA_FFTLANES_KERNELS_INSIDE
#include "nemra/dsp/fftlanes_kernels.h"
#undef NEMRA_FFTLANES_KERNELS_INSIDE

} // namespace nemra::fftlanes::sse2
