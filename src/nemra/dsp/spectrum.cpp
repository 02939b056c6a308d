#include "nemra/dsp/spectrum.h"

#include <cstring>

#include "nemra/core/nogc.h"

namespace nemra {

FFTAnalyzer::~FFTAnalyzer() noexcept
{
    resizeBuffer(_segment, 0, 16);
    resizeBuffer(_windowed, 0, 16);
}

void FFTAnalyzer::initialize(int windowSize, int fftSize, int analysisPeriod, WindowDesc desc, bool zeroPhase) noexcept
{
    if (windowSize < 1 || fftSize < windowSize)
        fatalStop("FFTAnalyzer needs a window of at least one sample and an FFT size at least as large");
    if (analysisPeriod < 1)
        analysisPeriod = 1;

    _fft.initialize(fftSize);
    _window.initialize(desc, windowSize);
    double sum = 0.0;
    for (int i = 0; i < windowSize; ++i)
        sum += _window[i];
    // A window that sums to zero (a periodic Hann of one sample) passes nothing: scale 0, not infinity.
    _scaleFactor = sum == 0.0 ? 0.0f
                              : (static_cast<float>(analysisPeriod) / static_cast<float>(windowSize))
                                    * static_cast<float>(fftSize / sum);

    resizeBuffer(_segment, static_cast<size_t>(windowSize), 16);
    std::memset(_segment.ptr, 0, sizeof(float) * static_cast<size_t>(windowSize));
    resizeBuffer(_windowed, static_cast<size_t>(fftSize), 16);
    std::memset(_windowed.ptr, 0, sizeof(float) * static_cast<size_t>(fftSize));
    _count = 0;
    _windowSize = windowSize;
    _analysisPeriod = analysisPeriod;
    _zeroPhase = zeroPhase;
    _fftSize = fftSize;
}

void FFTAnalyzer::processSegment(Complexf* output) noexcept
{
    const int W = _windowSize;
    const int N = _fftSize;
    const float* s = _segment.ptr;
    const float* w = _window.ptr();
    const float c = _scaleFactor;
    float* out = _windowed.ptr;
    if (!_zeroPhase)
    {
        for (int j = 0; j < W; ++j)
            out[j] = s[j] * w[j] * c;
        for (int j = W; j < N; ++j)
            out[j] = 0.0f;
    }
    else
    {
        // The centre of the segment first, its first half last: the window's centre at time 0.
        const int m = (W - 1) / 2;
        for (int j = 0; j < W - m; ++j)
            out[j] = s[m + j] * w[m + j] * c;
        for (int j = W - m; j < N - m; ++j)
            out[j] = 0.0f;
        for (int j = 0; j < m; ++j)
            out[N - m + j] = s[j] * w[j] * c;
    }
    _fft.forwardTransform(out, output);
}

void FFTAnalyzer::dropAnalysedSamples() noexcept
{
    const int kept = _windowSize - _analysisPeriod;
    if (kept > 0)
        std::memmove(_segment.ptr, _segment.ptr + _analysisPeriod, sizeof(float) * static_cast<size_t>(kept));
    _count = kept;
}

} // namespace nemra
