#include "nemra/dsp/spectrum.h"

#include <emmintrin.h>

#include <cstring>

#include "nemra/core/nogc.h"

namespace nemra {

namespace {

// The segment buffer holds this many windows: the kept samples move to its front once per
// (kSegmentsInBuffer - 1) windows of input.
constexpr int kSegmentsInBuffer = 4;

// The widest batch of segments.
constexpr int kMostLanes = 16;

// out[j] = s[j] * w[j] * c, in that order, four at a time.
void windowed(float* out, const float* s, const float* w, float c, int count) noexcept
{
    const __m128 scale = _mm_set1_ps(c);
    int j = 0;
    for (; j + 4 <= count; j += 4)
        _mm_storeu_ps(out + j, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(s + j), _mm_loadu_ps(w + j)), scale));
    for (; j < count; ++j)
        out[j] = s[j] * w[j] * c;
}

} // namespace

FFTAnalyzer::~FFTAnalyzer() noexcept
{
    resizeBuffer(_segment, 0, 16);
    resizeBuffer(_windowed, 0, 16);
    resizeBuffer(_phases, 0, 64);
    resizeBuffer(_group, 0, 64);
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

    _windowSize = windowSize;
    _analysisPeriod = analysisPeriod;
    _zeroPhase = zeroPhase;
    _fftSize = fftSize;
    _capacity = windowSize * kSegmentsInBuffer;
    const size_t bins = static_cast<size_t>(fftSize / 2 + 1);
    if (windowsInTransform() && _fft.batchesPeriod(analysisPeriod))
    {
        // The period divides the power-of-two size, so it is a power of two too.
        _lanes = _fft.maxLanes();
        _fft.prepareLanes();
        _log2Period = 0;
        while ((1 << _log2Period) < analysisPeriod)
            ++_log2Period;
        // Room for a batch of segments waiting beside the one being filled; past the last row, room
        // for the lanes of a batch that hold no segment.
        const int rows = kSegmentsInBuffer * (windowSize / analysisPeriod) + 2 * kMostLanes;
        _capacity = rows * analysisPeriod;
        _phaseStride = static_cast<size_t>(rows + kMostLanes);
        resizeBuffer(_phases, _phaseStride * static_cast<size_t>(analysisPeriod), 64);
        resizeBuffer(_group, bins * static_cast<size_t>(_lanes), 64);
    }
    else
    {
        _lanes = 0;
        resizeBuffer(_phases, 0, 64);
        resizeBuffer(_group, bins, 64);
    }
    resizeBuffer(_segment, static_cast<size_t>(_capacity), 16);
    resizeBuffer(_windowed, static_cast<size_t>(fftSize), 16);
    restart();
}

void FFTAnalyzer::restart() noexcept
{
    for (Buffer<float>* b : {&_segment, &_windowed, &_phases, &_group})
        if (b->ptr != nullptr)
            std::memset(b->ptr, 0, sizeof(float) * b->length);
    _start = 0;
    _end = 0;
    _skip = 0;
    _waiting = 0;
    _handedOver = 0;
}

const float* FFTAnalyzer::windowedSegment() noexcept
{
    const int W = _windowSize;
    const int N = _fftSize;
    const float* s = _segment.ptr + _start;
    const float* w = _window.ptr();
    const float c = _scaleFactor;
    float* out = _windowed.ptr;
    if (!_zeroPhase)
    {
        windowed(out, s, w, c, W);
        for (int j = W; j < N; ++j)
            out[j] = 0.0f;
    }
    else
    {
        // The centre of the segment first, its first half last: the window's centre at time 0.
        const int m = (W - 1) / 2;
        windowed(out, s + m, w + m, c, W - m);
        for (int j = W - m; j < N - m; ++j)
            out[j] = 0.0f;
        windowed(out + (N - m), s, w, c, m);
    }
    return out;
}

void FFTAnalyzer::processSegment(Complexf* output) noexcept
{
    if (windowsInTransform())
        _fft.forwardTransformWindowed(_segment.ptr + _start, _window.ptr(), _scaleFactor, output);
    else
        _fft.forwardTransform(windowedSegment(), output);
}

void FFTAnalyzer::processSegmentPowers(int start, const float* weights, float* powers) noexcept
{
    if (windowsInTransform())
        _fft.forwardPowersWindowed(_segment.ptr + start, _window.ptr(), _scaleFactor, weights, powers);
    else
        _fft.forwardPowers(windowedSegment(), weights, powers); // only ever the segment at _start
}

void FFTAnalyzer::compact() noexcept
{
    std::memmove(_segment.ptr, _segment.ptr + _start, sizeof(float) * static_cast<size_t>(_end - _start));
    if (_lanes > 0)
    {
        // _start begins a segment, so a row: the rows move whole.
        const int first = _start >> _log2Period;
        const int rows = ((_end + _analysisPeriod - 1) >> _log2Period) - first;
        for (int phase = 0; phase < _analysisPeriod; ++phase)
        {
            float* column = _phases.ptr + static_cast<size_t>(phase) * _phaseStride;
            std::memmove(column, column + first, sizeof(float) * static_cast<size_t>(rows));
        }
    }
    _end -= _start;
    _start = 0;
}

void FFTAnalyzer::dropAnalysedSamples() noexcept
{
    const int kept = _windowSize - _analysisPeriod;
    if (kept <= 0)
    {
        _skip = -kept;
        _start = 0;
        _end = 0;
        return;
    }
    _start += _analysisPeriod;
}

} // namespace nemra
