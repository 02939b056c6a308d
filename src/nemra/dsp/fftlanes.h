#pragma once
// Inside the real FFT: the batched transforms, several segments at once, one per lane of a register.
// Their arithmetic is written once (fftlanes_kernels.h) with the lane count a template parameter;
// each kernel level builds it in a file of its own, compiled for that instruction set as a whole, so
// that the compiler keeps the wide vectors in registers of their width.

#include <cstddef>

namespace nemra::fftlanes {

// One batched transform: where the segments are, how they are windowed, and the plan of the transform
// (its twiddles in the order the one-segment passes read them, and two work buffers of n * lanes
// floats each).
struct Job
{
    const float* phases;
    size_t phaseStride;
    int period;
    const float* window;
    float scale;
    int n;
    int log2n;
    const float* setup;
    float* bufferA;
    float* bufferB;
};

// Where the bins go: bin k of lane l to re[k * stride + l] and im[k * stride + l], or its weighted power
// weights[k] * (re^2 + im^2) to powers[k * stride + l].
struct BinsOut
{
    float* re;
    float* im;
    size_t stride;
};

struct PowersOut
{
    const float* weights;
    float* powers;
    size_t stride;
};

// Each level's build, in a namespace of its own, for the lane counts it has registers for (SSE2: 4;
// AVX2: 4 and 8; AVX-512: 4, 8 and 16). The AVX builds' names hold "Wide": only the processor
// identification leads to them.
#define NEMRA_FFTLANES_ENTRIES                                                \
    void lanes(const Job& job, int lanes, const BinsOut& out) noexcept;       \
    void lanes(const Job& job, int lanes, const PowersOut& out) noexcept;
namespace sse2 {
NEMRA_FFTLANES_ENTRIES
}
namespace kernelsWide256 {
NEMRA_FFTLANES_ENTRIES
}
namespace kernelsWide512 {
NEMRA_FFTLANES_ENTRIES
}
#undef NEMRA_FFTLANES_ENTRIES

} // namespace nemra::fftlanes
