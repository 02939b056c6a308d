#pragma once
// The real forward FFT of power-of-two length: X[k] = sum over t of x[t] e^(-2 pi i k t / n), k = 0 .. n/2,
// not normalised. The same bits on every x86 build and on every kernel level: the AVX2 build of the
// passes, chosen at initialisation where the processor has it, does the same operations per value. So
// do the batched transforms, which take several segments of one signal at once, one per lane.

#include <cstddef>
#include <cstdint>

#include "nemra/core/cpuid.h"
#include "nemra/core/vec.h"

namespace nemra {

namespace fftlanes {
struct Job;
}

struct Complexf
{
    float re;
    float im;
};

// Segments of one signal as the batched transforms read them: segment l (from 0) starts l * period
// samples after segment 0, and the signal is kept split into its period phases, sample i (counted from
// the start of segment 0) at phases[(i % period) * phaseStride + i / period]. Sample t of segment l is
// then at phases[(t % period) * phaseStride + t / period + l]: one lane after another in memory.
struct PhaseSplitSegments
{
    const float* phases;
    size_t phaseStride;
    int period;
};

class RFFT
{
public:
    RFFT() noexcept = default;
    ~RFFT() noexcept;
    RFFT(const RFFT&) = delete;
    RFFT& operator=(const RFFT&) = delete;

    // Prepares the transform of size n, a power of two from 1 to 2^26 (anything else stops the
    // process: a fault of the caller), on the kernel level in force (nemra::kernelLevel). Allocates the
    // twiddles and the work buffer: not for the audio thread. Initialising again with the same size
    // keeps what is there.
    void initialize(int n) noexcept;

    int size() const noexcept { return _n; }

    // n real inputs to n/2 + 1 bins; X[0] and X[n/2] have zero imaginary parts. The output is used as
    // scratch and must not overlap the input; anything past bin n/2 is never touched. Neither needs
    // any alignment. Allocates nothing. Audio thread.
    void forwardTransform(const float* input, Complexf* output) noexcept;

    // The transform of input[t] * window[t] * scale (each product rounded in that order), with the
    // window applied as the first pass reads the input: the same bits as windowing into a buffer and
    // calling forwardTransform on it. Same rules for output. Audio thread.
    void forwardTransformWindowed(const float* input, const float* window, float scale, Complexf* output) noexcept;

    // The weighted power of each bin, powers[k] = weights[k] * (re^2 + im^2) for k = 0 .. n/2, each
    // step rounded in that order (the bits of that formula on forwardTransform's bins), without
    // keeping the bins. weights and powers hold n/2 + 1 values, need no alignment and must not
    // overlap the input. Audio thread.
    void forwardPowers(const float* input, const float* weights, float* powers) noexcept;

    // forwardPowers of input[t] * window[t] * scale, windowed as in forwardTransformWindowed.
    void forwardPowersWindowed(const float* input, const float* window, float scale, const float* weights,
                               float* powers) noexcept;

    // The batched transforms. Each lane runs the operations of forwardTransformWindowed, value by value
    // and in its order: lane l's results have the bits of the one-segment transform of segment l.

    // Whether they read segments of this period: a size of at least 32 and an even period that divides
    // n/4.
    bool batchesPeriod(int period) const noexcept;

    // The most segments they take at once: the floats of the widest register of the kernel level that
    // initialize found (4 for SSE2, 8 for AVX2, 16 for AVX-512).
    int maxLanes() const noexcept { return _maxLanes; }

    // Allocates their work buffers, 2 n maxLanes() floats: not for the audio thread. Call after
    // initialize; the batched transforms need it.
    void prepareLanes() noexcept;

    // The transforms of `lanes` segments (4, 8 or 16, at most maxLanes()), each windowed and scaled as
    // forwardTransformWindowed does: bin k of segment l to re[k * stride + l] and im[k * stride + l] for
    // k = 0 .. n/2, stride >= lanes. The segments' period must be one that batchesPeriod accepts.
    // Allocates nothing. Audio thread.
    void forwardTransformLanes(PhaseSplitSegments segments, int lanes, const float* window, float scale,
                               float* re, float* im, size_t stride) noexcept;

    // The same into weighted bin powers: weights[k] * (re^2 + im^2) of bin k of segment l to
    // powers[k * stride + l], as forwardPowersWindowed gives them. Audio thread.
    void forwardPowersLanes(PhaseSplitSegments segments, int lanes, const float* window, float scale,
                            const float* weights, float* powers, size_t stride) noexcept;

private:
    void release() noexcept;
    template <class Pairs, class Bins>
    void transform(Pairs pairs, Bins bins, float* scratch) noexcept;
    template <class Pairs, class Bins>
    void transformWide(Pairs pairs, Bins bins, float* scratch) noexcept;
    void smallPowers(const float* input, const float* weights, float* powers) noexcept;
    size_t lanesLength() const noexcept { return 2 * static_cast<size_t>(_n) * static_cast<size_t>(_maxLanes); }
    // The batch's job; stops the process on a call the batched transforms do not take.
    fftlanes::Job laneJob(PhaseSplitSegments segments, int lanes, const float* window, float scale) const noexcept;

    int _n = 0;
    int _log2n = 0;
    KernelLevel _level = KernelLevel::sse2;
    bool _wide = false; // the AVX2 build of the passes
    int _maxLanes = 4;
    Buffer<float> _setup; // twiddle factors, laid out in the order the passes read them
    Buffer<float> _work;  // n floats: one of the two buffers of the complex passes
    Buffer<float> _scratch; // n + 2 floats: the other one when the bins are not kept
    Buffer<float> _lanes; // 2 n maxLanes floats: the two buffers of the batched passes
};

} // namespace nemra
