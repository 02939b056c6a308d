#pragma once
// Short-time spectrum analysis: overlapping windowed segments of a signal, each transformed.

#include <cstdint>

#include "nemra/core/vec.h"
#include "nemra/dsp/fft.h"
#include "nemra/dsp/window.h"

namespace nemra {

class FFTAnalyzer
{
public:
    FFTAnalyzer() noexcept = default;
    FFTAnalyzer(const FFTAnalyzer&) = delete;
    FFTAnalyzer& operator=(const FFTAnalyzer&) = delete;
    ~FFTAnalyzer() noexcept;

    // Segments of windowSize samples, transformed at fftSize (a power of two, at least windowSize),
    // one every analysisPeriod samples (0 counts as 1). With zeroPhase the window's centre sits at
    // time 0 of the transform. Invalid sizes stop the process (a fault of the caller).
    // Allocates: not for the audio thread.
    void initialize(int windowSize, int fftSize, int analysisPeriod, WindowDesc desc, bool zeroPhase) noexcept;

    // An empty segment again, as initialize leaves it: the next spectrum comes after windowSize more
    // samples. Audio thread; allocates nothing.
    void restart() noexcept;

    // Appends one sample. When the segment is full, analyses it into output (fftSize/2 + 1 bins),
    // drops its first analysisPeriod samples and returns true; otherwise returns false and leaves
    // output alone. The first spectrum comes after windowSize samples, then one every analysisPeriod.
    // Audio thread; allocates nothing.
    bool feed(float x, Complexf* output) noexcept
    {
        return feedThen(x, [&] { processSegment(output); });
    }

    // feed for a caller that needs only the weighted power of each bin: on a full segment powers[k]
    // = weights[k] * (re^2 + im^2) of bin k, k = 0 .. fftSize/2 (RFFT::forwardPowers).
    bool feedPowers(float x, const float* weights, float* powers) noexcept
    {
        return feedThen(x, [&] { processSegmentPowers(weights, powers); });
    }

    // Windows, scales and transforms the full segment into output. Audio thread.
    void processSegment(Complexf* output) noexcept;

    // The same into weighted bin powers, as feedPowers gives them. Audio thread.
    void processSegmentPowers(const float* weights, float* powers) noexcept;

    int windowSize() const noexcept { return _windowSize; }
    int fftSize() const noexcept { return _fftSize; }
    int analysisPeriod() const noexcept { return _analysisPeriod; }
    float scaleFactor() const noexcept { return _scaleFactor; }
    const Window& window() const noexcept { return _window; }

    // Samples currently held in the segment (negative while skipping, see feed).
    int samplesInSegment() const noexcept { return _skip > 0 ? -_skip : _end - _start; }

private:
    template <class Analyse>
    bool feedThen(float x, Analyse analyse) noexcept
    {
        if (_skip > 0)
        {
            // A period longer than the window: the samples between two segments are skipped.
            --_skip;
            return false;
        }
        _segment[static_cast<size_t>(_end)] = x;
        if (++_end - _start < _windowSize)
            return false;
        analyse();
        dropAnalysedSamples();
        return true;
    }

    // The windowed, scaled and padded segment, in _windowed.
    const float* windowedSegment() noexcept;
    // A segment that fills the transform with no phase shift is windowed as the transform reads it.
    bool windowsInTransform() const noexcept { return !_zeroPhase && _windowSize == _fftSize; }

    void dropAnalysedSamples() noexcept;

    // The segment is the samples [_start, _end) of a buffer several windows long: dropping the
    // analysed samples moves _start, and the kept samples go back to the front only when the buffer
    // is full, once in many segments.
    Buffer<float> _segment;
    int _start = 0;
    int _end = 0;
    int _skip = 0;
    int _windowSize = 0;
    int _analysisPeriod = 1;
    bool _zeroPhase = false;
    int _fftSize = 0;
    Window _window;
    float _scaleFactor = 1.0f;
    RFFT _fft;
    Buffer<float> _windowed;   // fftSize samples
};

} // namespace nemra
