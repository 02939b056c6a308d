/*
 * Runs the analysis half of the spectral level detector. setUp sizes the buffers, analyser,
 * filters and smoothers for a rate and block size, and updateWeighting fills the squared weight
 * table. Per block, analyseSteps low-passes and squares the bass while feeding each sample to the
 * FFT analyser, which hands back batches of weighted spectra whose bin powers are summed. The
 * results land in _bassSquared, _spectrumPower and _spectrumAt for nextBuffer to read. setUp must
 * run before restart, updateWeighting and analyse, since they use its sizes and buffers.
 */
#include "orvale/dsp/hfcfollower.h"

#include <cmath>
#include <cstring>

#include "nemra/core/cpuid.h"
#include "orvale/dsp/loudness.h"
#include "orvale/dsp/mathf.h"

namespace orvale {

namespace {

constexpr size_t kAlign = 16;

template <class T>
void sizeZeroed(nemra::Buffer<T>& b, size_t n) noexcept
{
    nemra::resizeBuffer(b, n, kAlign);
    // The whole buffer is zeroed, so nothing from an earlier size survives.
    std::memset(static_cast<void*>(b.ptr), 0, n * sizeof(T));
}

// (0.5 cos(b pi / 2) + 0.5) 40 - 30 dB with b the octaves from 3 kHz: +10 dB at 3 kHz, -30 dB from two
// octaves away on.
float sybilDb(float hz) noexcept
{
    // b is log2(hz / 3000): 6 kHz gives b = 1 and cos(pi/2) = 0, so -10 dB; 12 kHz gives b = 2 and
    // -30 dB.
    const double b = lnOfDouble(static_cast<double>(hz) / 3000.0) / 0.69314718055994530942;
    // Written as a negated test so that a NaN b also takes the floor.
    if (!(b >= -2.0 && b <= 2.0))
        return -30.0f;
    ExtendedPrecisionScope extended;
    const double c = static_cast<double>(cosl(static_cast<long double>(b * 1.57079632679489661923)));
    return static_cast<float>((0.5 * c + 0.5) * 40.0 - 30.0);
}

// The sums of bins 2 .. rowLength - 1 of the first `spectra` of G spectra, bin k of spectrum m at
// group[m * rowLength + k] (kRows) or at group[k * G + m]: each in bin order, the spectra's sums side
// by side.
template <int G, bool kRows>
void sumPowers(const float* group, int rowLength, int spectra, float* power) noexcept
{
    // One accumulator per spectrum, each its own chain of additions in bin order; bins 0 and 1 are
    // skipped.
    float p[G] = {};
    for (int k = 2; k < rowLength; ++k)
    {
#pragma GCC unroll 16
        for (int m = 0; m < G; ++m)
            p[m] += group[kRows ? m * rowLength + k : k * G + m];
    }
    // Only the first `spectra` lanes are kept; any further lanes of a group are dropped.
    for (int m = 0; m < spectra; ++m)
        power[m] = p[m];
}

} // namespace

HFCFollower::~HFCFollower() noexcept
{
    nemra::resizeBuffer(_bassSquared, 0, kAlign);
    nemra::resizeBuffer(_spectrumPower, 0, kAlign);
    nemra::resizeBuffer(_spectrumAt, 0, kAlign);
    nemra::resizeBuffer(_weights, 0, kAlign);
}

void HFCFollower::setUp(float sampleRate, int maxFrames) noexcept
{
    _sampleRate = sampleRate;
    // These sizes keep the window near 5.3 ms: 256 at 48 kHz, 512 at 96 kHz, 1024 at 192 kHz.
    _N = sampleRate <= 50000.0f ? 256 : (sampleRate <= 100000.0f ? 512 : 1024);
    const int N = _N;

    sizeZeroed(_weights, static_cast<size_t>(N / 2 + 4));
    // -1 is no WeightDistrib value, so the next updateWeighting with any of them fills the table.
    _currentWeighting = -1;

    nemra::WindowDesc hamming;
    hamming.shape = nemra::WindowShape::hamming;
    hamming.symmetry = nemra::WindowSymmetry::periodic;
    _analyzer.initialize(N, N, N / 16, hamming, false);

    _bassEnvelope.initialize(0.00733f, 0.028f, sampleRate, 0.0f);

    // One cycle per window: 48000 / 256 gives 187.5 Hz.
    const float cutoff = 1.0f / (static_cast<float>(N) / sampleRate);
    designBesselLowPass2(_bassLowPass, cutoff, sampleRate);

    // Three quarters of a window: 4 ms at 256 points and 48 kHz.
    const float t = (static_cast<float>(N) / sampleRate) * 0.75f;
    _outputSmoother.initialize(t, t, sampleRate, kStartDb);

    // A non-positive maxFrames becomes 1, so the buffers are never empty and nextBuffer's pieces
    // always advance.
    _maxFrames = maxFrames > 0 ? maxFrames : 1;
    const size_t frames = static_cast<size_t>(_maxFrames);
    sizeZeroed(_bassSquared, frames);
    // For example, 512 frames with N = 256 (hop 16) give 32 + 2 = 34 places.
    const size_t spectra = frames / static_cast<size_t>(N / 16) + 2; // at most one per hop in a block
    sizeZeroed(_spectrumPower, spectra);
    sizeZeroed(_spectrumAt, spectra);
    _powerScale = 0.18281583f / static_cast<float>(N);
    _kernels = nemra::kernelLevel();
}

void HFCFollower::restart() noexcept
{
    _analyzer.restart();
    _bassLowPass.clearState();
    _bassEnvelope.restart(0.0f);
    _outputSmoother.restart(kStartDb);
    _heldLevel = kStartDb;
}

bool HFCFollower::updateWeighting(int w) noexcept
{
    // The same weighting again is not recomputed.
    if (w == _currentWeighting)
        return false;
    _currentWeighting = w;
    fillFFTWeights(_weights.ptr, static_cast<int>(_weights.length), w, _N, _sampleRate, 16);
    // Squared because the spectra are summed as power; entries above N/2 stay zero.
    for (int i = 0; i <= _N / 2; ++i)
        _weights[static_cast<size_t>(i)] = _weights[static_cast<size_t>(i)] * _weights[static_cast<size_t>(i)];
    return true;
}

int HFCFollower::analyse(const float* input, int frames) noexcept
{
    if (_kernels == nemra::KernelLevel::avx512)
        return analyseWide512(input, frames);
    return _kernels == nemra::KernelLevel::avx2 ? analyseWide(input, frames) : analyseSteps(input, frames);
}

NEMRA_AVX512_KERNEL int HFCFollower::analyseWide512(const float* input, int frames) noexcept
{
    return analyseSteps(input, frames);
}

NEMRA_WIDE_KERNEL int HFCFollower::analyseWide(const float* input, int frames) noexcept
{
    return analyseSteps(input, frames);
}

inline int HFCFollower::analyseSteps(const float* input, int frames) noexcept
{
    const float* weights = _weights.ptr;
    float* bassSquared = _bassSquared.ptr;
    float* power = _spectrumPower.ptr;
    int32_t* at = _spectrumAt.ptr;
    // Each power in bin order: one chain of dependent additions per spectrum, the chains of the
    // spectra that the analyser transformed together side by side.
    const int rowLength = _N / 2 + 1; // bins 0 .. N/2; 0 and 1 are left out of the sums
    auto sum = [&](const float* group, int lanes, int first, int spectra) noexcept {
        float* out = power + first;
        // Interleaved groups are chosen by lane count; row groups by a negated spectrum count, so
        // lanes 1 with 3 spectra takes case -3.
        switch (lanes > 1 ? lanes : -spectra)
        {
            case 16: sumPowers<16, false>(group, rowLength, spectra, out); break;
            case 8: sumPowers<8, false>(group, rowLength, spectra, out); break;
            case 4: sumPowers<4, false>(group, rowLength, spectra, out); break;
            case -3: sumPowers<3, true>(group, rowLength, spectra, out); break;
            case -2: sumPowers<2, true>(group, rowLength, spectra, out); break;
            default: sumPowers<1, true>(group, rowLength, spectra, out); break;
        }
    };
    // The low-passed bass, squared, and the samples that complete a spectrum; the analyser transforms
    // the block's segments in batches.
    int count = 0;
    {
        // The filter state is worked on in locals and written back after the loop, so the next
        // block continues where this one ended.
        const double b0 = _bassLowPass.b0, b1 = _bassLowPass.b1, b2 = _bassLowPass.b2;
        const double a1 = _bassLowPass.a1, a2 = _bassLowPass.a2;
        double x1 = _bassLowPass.x1, x2 = _bassLowPass.x2, y1 = _bassLowPass.y1, y2 = _bassLowPass.y2;
        for (int j = 0; j < frames; ++j)
        {
            const double x = input[j];
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            const float bass = static_cast<float>(y);
            bassSquared[j] = bass * bass;

            // A true return means sample j completed a spectrum; its index lets nextBuffer take
            // the new level at that sample.
            if (_analyzer.feedBatched(input[j], weights, sum))
            {
                at[count] = j;
                ++count;
            }
        }
        _bassLowPass.x1 = x1;
        _bassLowPass.x2 = x2;
        _bassLowPass.y1 = y1;
        _bassLowPass.y2 = y2;
    }
    // Transforms and sums the segments still pending, so every counted spectrum has its power
    // before returning.
    _analyzer.finishBatch(weights, sum);
    return count;
}

void HFCFollower::fillFFTWeights(float* table, int tableLength, int weighting, int fftSize, float sampleRate,
                                 int scaleCode) noexcept
{
    if (table == nullptr || tableLength <= 0)
        return;
    const int half = fftSize / 2;
    // Keeps writes inside the table: tableLength 10 with fftSize 256 stops at bin 9.
    const int last = half < tableLength - 1 ? half : tableLength - 1; // never past the table
    // setUp's scaleCode 16 gives c = 4.
    const float c = static_cast<float>(scaleCode) * 0.25f;
    table[0] = c;
    if (tableLength > 1)
        table[1] = c;
    // Only these four weightings write bins 2 .. last; other numbers leave them as they were.
    const bool known = weighting >= isoContour && weighting <= sybil;
    if (known)
    {
        for (int i = 2; i <= last; ++i)
        {
            // Bin 2 at 48 kHz with 256 points is 375 Hz.
            const float f = static_cast<float>(i) * sampleRate / static_cast<float>(fftSize);
            float d = 0.0f;
            switch (weighting)
            {
                case isoContour: d = equalLoudnessContourISO226(80.0f, f); break;
                case flat: d = 0.0f; break;
                case loudness: d = -equalLoudnessContourISO226(80.0f, f); break;
                default: d = sybilDb(f); break;
            }
            // 0.115129255 is ln(10) / 20, so this turns d dB into the amplitude 10^(d / 20).
            table[i] = c * expOfFloat(d * 0.115129255f);
        }
    }
    for (int i = (half + 1 > 0 ? half + 1 : 0); i < tableLength; ++i)
        table[i] = 0.0f;
}

} // namespace orvale
