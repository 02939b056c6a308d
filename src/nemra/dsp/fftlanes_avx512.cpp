// The batched transforms on AVX-512: four, eight or sixteen lanes. The whole file is built for AVX-512F
// (never FMA: every operation rounds as in the SSE2 build); only the processor identification leads here.

#include "nemra/dsp/fftlanes.h"

#pragma GCC push_options
#pragma GCC target("avx512f")

namespace nemra::fftlanes {

namespace kernelsWide512 {
#define NEMRA_FFTLANES_KERNELS_INSIDE
#include "nemra/dsp/fftlanes_kernels.h"
#undef NEMRA_FFTLANES_KERNELS_INSIDE
} // namespace kernelsWide512

void binsWide512(const Job& job, int lanes, const BinsOut& out) noexcept
{
    using namespace kernelsWide512;
    if (lanes == 16)
        run<16>(job, StoreBins<16>{out});
    else if (lanes == 8)
        run<8>(job, StoreBins<8>{out});
    else
        run<4>(job, StoreBins<4>{out});
}

void powersWide512(const Job& job, int lanes, const PowersOut& out) noexcept
{
    using namespace kernelsWide512;
    if (lanes == 16)
        run<16>(job, StorePowers<16>{out});
    else if (lanes == 8)
        run<8>(job, StorePowers<8>{out});
    else
        run<4>(job, StorePowers<4>{out});
}

} // namespace nemra::fftlanes

#pragma GCC pop_options
