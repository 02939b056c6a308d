#pragma once
// The real forward FFT of power-of-two length: X[k] = sum over t of x[t] e^(-2 pi i k t / n), k = 0 .. n/2,
// not normalised. The same bits on every x86 build and on both kernel levels: the AVX2 build of the
// passes, chosen at initialisation where the processor has it, does the same operations per value.

#include <cstdint>

#include "nemra/core/vec.h"

namespace nemra {

struct Complexf
{
    float re;
    float im;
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

private:
    void release() noexcept;
    template <class Pairs, class Bins>
    void transform(Pairs pairs, Bins bins, float* scratch) noexcept;
    template <class Pairs, class Bins>
    void transformWide(Pairs pairs, Bins bins, float* scratch) noexcept;
    void smallPowers(const float* input, const float* weights, float* powers) noexcept;

    int _n = 0;
    int _log2n = 0;
    bool _wide = false; // the AVX2 build of the passes
    Buffer<float> _setup; // twiddle factors, laid out in the order the passes read them
    Buffer<float> _work;  // n floats: one of the two buffers of the complex passes
    Buffer<float> _scratch; // n + 2 floats: the other one when the bins are not kept
};

} // namespace nemra
