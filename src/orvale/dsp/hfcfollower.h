#pragma once
// The spectral level detector: the short-time spectrum of the signal weighted by one of four
// frequency weightings, plus a separately followed bass band, turned into one level in dB per
// sample and smoothed.

#include <cmath>
#include <cstdint>

#include "nemra/core/cpuid.h"
#include "nemra/core/vec.h"
#include "nemra/dsp/fft.h"
#include "nemra/dsp/spectrum.h"
#include "orvale/dsp/gammaenv.h"
#include "orvale/dsp/iir.h"
#include "orvale/dsp/mathf.h"

namespace orvale {

class HFCFollower
{
public:
    enum WeightDistrib : int32_t
    {
        isoContour = 0, // the 80-phon equal-loudness contour
        flat = 1,
        loudness = 2,   // the inverse of that contour
        sybil = 3,      // a band around 3 kHz
    };

    // The level of digital silence: 20 log10(53 * 2^-24).
    static constexpr float kFloorDb = -110.00888061523438f;
    // Where the level starts after a restart.
    static constexpr float kStartDb = -25.0f;

    HFCFollower() noexcept = default;
    ~HFCFollower() noexcept;
    HFCFollower(const HFCFollower&) = delete;
    HFCFollower& operator=(const HFCFollower&) = delete;

    // Sets everything up for this rate and block size and restarts every filter and smoother; the
    // weighting is computed again at the next updateWeighting. Takes the kernel level in force.
    // Allocates only when a size changes.
    void initialize(float sampleRate, int maxFrames) noexcept
    {
        setUp(sampleRate, maxFrames);
        restart();
    }

    // initialize's sizes, tables and coefficients, without the restart. Allocates only when a size
    // changes.
    void setUp(float sampleRate, int maxFrames) noexcept;

    // Every filter and smoother, the held level and the analyser's segment back to where initialize
    // leaves them; sizes, coefficients and the weighting stay. Audio thread; allocates nothing.
    void restart() noexcept;

    // Makes weighting w current when it is not, filling the table with the squared weights.
    // Returns true when the table was computed. No allocation.
    bool updateWeighting(int w) noexcept;

    // One level in dB per input sample; bassGain is a linear amplitude factor on the bass band.
    // Audio thread; allocates nothing.
    void nextBuffer(const float* input, float* output, int frames, float bassGain) noexcept
    {
        nextBuffer(input, output, frames, bassGain, [](int, float) noexcept {});
    }

    // The same, calling perSample (index, level) as each level is known: work that follows the
    // level sample by sample runs beside the detector's own chains of dependent operations. Wide:
    // called only inside a kernel built for AVX2 or above (NEMRA_WIDE_KERNEL), with the same bits.
    template <bool Wide = false, class PerSample>
    void nextBuffer(const float* input, float* output, int frames, float bassGain, PerSample&& perSample) noexcept;

    // Fills table[0 .. n/2] with linear amplitude weights for the bins of an n-point spectrum at this
    // rate, each carrying the factor scaleCode / 4, and zeroes the rest of the table. A weighting
    // number outside WeightDistrib leaves entries 2 .. n/2 as they were.
    static void fillFFTWeights(float* table, int tableLength, int weighting, int fftSize, float sampleRate,
                               int scaleCode) noexcept;

    int analysisSize() const noexcept { return _N; }
    int currentWeighting() const noexcept { return _currentWeighting; }
    const float* weightTable() const noexcept { return _weights.ptr; }
    int weightTableLength() const noexcept { return static_cast<int>(_weights.length); }
    float sampleRate() const noexcept { return _sampleRate; }
    // The level of the latest spectrum, before the output smoother.
    float heldLevel() const noexcept { return _heldLevel; }
    bool runsWideKernels() const noexcept { return _kernels >= nemra::KernelLevel::avx2; }

private:
    // Squares the low-passed bass of frames (at most maxFrames) samples and sums the weighted power
    // of each spectrum they complete; returns the number of spectra.
    int analyse(const float* input, int frames) noexcept;
    int analyseWide(const float* input, int frames) noexcept;   // its AVX2 build
    int analyseWide512(const float* input, int frames) noexcept; // and its AVX-512 build
    int analyseSteps(const float* input, int frames) noexcept;

    // How many samples the output smoother runs behind the bass envelope inside a block.
    static constexpr int kLag = 3;

    nemra::FFTAnalyzer _analyzer;
    int _N = 0;
    int _maxFrames = 1;
    IIRFilter _bassLowPass;
    GammaEnv _bassEnvelope;
    GammaEnv _outputSmoother;
    nemra::Buffer<float> _bassSquared;   // the squared low-passed bass, per sample of a block
    nemra::Buffer<float> _spectrumPower; // the weighted power of each spectrum of a block
    nemra::Buffer<int32_t> _spectrumAt;  // and the sample it came at
    float _sampleRate = 0.0f;
    int32_t _currentWeighting = -1;
    nemra::Buffer<float> _weights; // N/2 + 4 squared weights
    float _heldLevel = kStartDb;
    float _powerScale = 0.0f;
    nemra::KernelLevel _kernels = nemra::KernelLevel::sse2; // the build of the kernels
};

template <bool Wide, class PerSample>
void HFCFollower::nextBuffer(const float* input, float* output, int frames, float bassGain,
                             PerSample&& perSample) noexcept
{
    // Blocks longer than initialize prepared for go through in pieces.
    for (int done = 0; done < frames;)
    {
        const int n = frames - done < _maxFrames ? frames - done : _maxFrames;
        const int count = analyse(input + done, n);

        // The bass envelope, the level at each new spectrum, held in between, and the output
        // smoother. The attack cascades of the two smoothers run side by side, the output smoother
        // kLag samples behind the envelope: it takes a held level only once its long way through
        // the logarithm is done. The output array holds the held levels until they are smoothed.
        const float* bassSquared = _bassSquared.ptr;
        const float* power = _spectrumPower.ptr;
        const int32_t* at = _spectrumAt.ptr;
        const float bassScale = (bassGain * bassGain) * static_cast<float>(3 * _N);
        const float floorAmplitude = 53.0f / 16777216.0f;
        const float powerScale = _powerScale;
        float* out = output + done;
        float held = _heldLevel;
        int next = 0;
        auto hold = [&](int j, float e) noexcept {
            if (next < count && at[next] == j)
            {
                float B = bassScale * e;
                if (B < 0.0f)
                    B = 0.0f;
                held = 8.685889f * lnOfFloat(std::sqrt((B + power[next]) * powerScale) + floorAmplitude);
                ++next;
            }
            out[j] = held;
        };
        GammaEnvLanes envelope(_bassEnvelope);
        GammaEnvLanes smoother(_outputSmoother);
        const int lead = n < kLag ? n : kLag;
        for (int j = 0; j < lead; ++j)
            hold(j, envelope.process(bassSquared[j]));
        if constexpr (Wide)
        {
            GammaEnvWidePair pair(envelope, smoother);
            for (int j = lead; j < n; ++j)
            {
                float level;
                hold(j, pair.step(F32x4{bassSquared[j], out[j - kLag], 0.0f, 0.0f}, level));
                out[j - kLag] = level;
                perSample(done + j - kLag, level);
            }
            pair.storeTo(envelope, smoother);
        }
        else
        {
            GammaEnvAttackPair pair(envelope, smoother);
            for (int j = lead; j < n; ++j)
            {
                const __m128 x = _mm_unpacklo_ps(_mm_load_ss(bassSquared + j), _mm_load_ss(out + j - kLag));
                const __m128 l = pair.step(x);
                hold(j, envelope.afterAttack(l, x));
                const float level = _mm_cvtss_f32(_mm_shuffle_ps(l, l, _MM_SHUFFLE(1, 1, 1, 1)));
                out[j - kLag] = level;
                perSample(done + j - kLag, level);
            }
            pair.storeTo(envelope, smoother);
        }
        for (int j = n - lead; j < n; ++j)
        {
            const float level = smoother.processSymmetric(out[j]);
            out[j] = level;
            perSample(done + j, level);
        }
        envelope.storeTo(_bassEnvelope);
        smoother.storeTo(_outputSmoother);
        _heldLevel = held;
        done += n;
    }
}

} // namespace orvale
