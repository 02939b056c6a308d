// The batched transforms on SSE2, the baseline of every x86 build: four lanes.

#include "nemra/dsp/fftlanes.h"

namespace nemra::fftlanes {

namespace sse2 {
#define NEMRA_FFTLANES_KERNELS_INSIDE
#include "nemra/dsp/fftlanes_kernels.h"
#undef NEMRA_FFTLANES_KERNELS_INSIDE
} // namespace sse2

void binsSse2(const Job& job, int, const BinsOut& out) noexcept { sse2::run<4>(job, sse2::StoreBins<4>{out}); }

void powersSse2(const Job& job, int, const PowersOut& out) noexcept
{
    sse2::run<4>(job, sse2::StorePowers<4>{out});
}

} // namespace nemra::fftlanes
