// The batched transforms on AVX2: four or eight lanes. The whole file is built for AVX2 (never FMA: every
// operation rounds as in the SSE2 build); only the processor identification leads here.

#include "nemra/dsp/fftlanes.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace nemra::fftlanes {

namespace kernelsWide256 {
#define NEMRA_FFTLANES_KERNELS_INSIDE
#include "nemra/dsp/fftlanes_kernels.h"
#undef NEMRA_FFTLANES_KERNELS_INSIDE
} // namespace kernelsWide256

void binsWide256(const Job& job, int lanes, const BinsOut& out) noexcept
{
    using namespace kernelsWide256;
    if (lanes == 8)
        run<8>(job, StoreBins<8>{out});
    else
        run<4>(job, StoreBins<4>{out});
}

void powersWide256(const Job& job, int lanes, const PowersOut& out) noexcept
{
    using namespace kernelsWide256;
    if (lanes == 8)
        run<8>(job, StorePowers<8>{out});
    else
        run<4>(job, StorePowers<4>{out});
}

} // namespace nemra::fftlanes

#pragma GCC pop_options
