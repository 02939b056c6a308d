#pragma once
// Short-time spectrum analysis: overlapping windowed segments of a signal, each transformed; where
// the transform can, several segments at once.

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
        return feedThen(x, [&] { processSegmentPowers(_start, weights, powers); });
    }

    // The most spectra that a batch transforms at once: what the batched transform takes on the kernel
    // level in force (RFFT::maxLanes), or 1 where segments are transformed one at a time (zero phase, a
    // window shorter than the transform, or a period the batched transform does not read,
    // RFFT::batchesPeriod).
    int groupLanes() const noexcept { return _lanes > 0 ? _lanes : 1; }

    // Feeding in batches, for a caller that needs the weighted bin powers of every spectrum of a block
    // only at the block's end: the segments that complete wait, and are transformed together, with
    // the bits that feedPowers gives, once groupLanes() of them wait or at finishBatch. Appends one
    // sample and returns true when it completed a segment. The spectra go to
    // onGroup(powers, lanes, first, spectra) a group at a time and in order: `spectra` spectra from
    // number `first` on (counted from 0 since the last finishBatch). From a batch, lanes is 4, 8 or
    // 16 and bin k of spectrum first + l is at powers[k * lanes + l] for k = 0 .. fftSize/2 and
    // l < spectra <= lanes (the lanes past `spectra` hold nothing of use); from single transforms,
    // lanes is 1 and the spectra's rows follow one another, bin k of spectrum first + l at
    // powers[l * (fftSize/2 + 1) + k]. powers is valid during the call only. Audio thread; allocates
    // nothing.
    template <class OnGroup>
    bool feedBatched(float x, const float* weights, OnGroup&& onGroup) noexcept;

    // Transforms the segments still waiting and hands them over as feedBatched does; the next spectrum
    // is number 0 again. Between feedBatched and finishBatch the analyser takes no other feeding.
    // Audio thread; allocates nothing.
    template <class OnGroup>
    void finishBatch(const float* weights, OnGroup&& onGroup) noexcept;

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
        if (_end == _capacity)
            compact();
        append(x);
        if (_end - _start < _windowSize)
            return false;
        analyse();
        dropAnalysedSamples();
        return true;
    }

    // Windows, scales and transforms the full segment into output.
    void processSegment(Complexf* output) noexcept;
    // The segment that starts at sample `start` of the buffer into weighted bin powers.
    void processSegmentPowers(int start, const float* weights, float* powers) noexcept;

    // The windowed, scaled and padded segment, in _windowed.
    const float* windowedSegment() noexcept;
    // A segment that fills the transform with no phase shift is windowed as the transform reads it.
    bool windowsInTransform() const noexcept { return !_zeroPhase && _windowSize == _fftSize; }

    // Appends a sample to the buffer (and its phases).
    void append(float x) noexcept
    {
        _segment.ptr[_end] = x;
        if (_lanes > 0)
            _phases.ptr[static_cast<size_t>(_end & (_analysisPeriod - 1)) * _phaseStride + (_end >> _log2Period)] = x;
        ++_end;
    }
    // Moves the samples from _start on to the front of the buffer (and the phases).
    void compact() noexcept;
    void dropAnalysedSamples() noexcept;

    // Transforms the segments waiting from _start on and hands them over.
    template <class OnGroup>
    void transformWaiting(const float* weights, OnGroup& onGroup) noexcept;

    // The segments from sample `start` on as the batched transform reads them.
    PhaseSplitSegments segmentsFrom(int start) const noexcept
    {
        return {_phases.ptr + (start >> _log2Period), _phaseStride, _analysisPeriod};
    }

    // The segment is the samples [_start, _end) of a buffer several windows long: dropping the
    // analysed samples moves _start, and the kept samples go back to the front only when the buffer
    // is full, once in many segments.
    Buffer<float> _segment;
    int _capacity = 0; // samples the buffer holds
    int _start = 0;
    int _end = 0;
    int _skip = 0;
    // Where segments are batched, the buffer's samples are also kept split into the analysisPeriod
    // phases, sample i at _phases[(i % period) * _phaseStride + i / period] (PhaseSplitSegments).
    int _lanes = 0; // the widest batch; 0 = one segment at a time
    int _waiting = 0; // complete segments from _start on, not yet transformed
    int _handedOver = 0; // spectra handed over since the last finishBatch
    Buffer<float> _phases;
    size_t _phaseStride = 0;
    int _log2Period = 0;
    Buffer<float> _group; // one group's powers
    int _windowSize = 0;
    int _analysisPeriod = 1;
    bool _zeroPhase = false;
    int _fftSize = 0;
    Window _window;
    float _scaleFactor = 1.0f;
    RFFT _fft;
    Buffer<float> _windowed;   // fftSize samples
};

template <class OnGroup>
bool FFTAnalyzer::feedBatched(float x, const float* weights, OnGroup&& onGroup) noexcept
{
    if (_lanes == 0)
    {
        if (!feedPowers(x, weights, _group.ptr))
            return false;
        onGroup(static_cast<const float*>(_group.ptr), 1, _handedOver++, 1);
        return true;
    }
    // The buffer keeps the waiting segments: compact keeps everything from _start on.
    if (_end == _capacity)
        compact();
    append(x);
    if (_end - (_start + _waiting * _analysisPeriod) < _windowSize)
        return false;
    if (++_waiting == _lanes)
        transformWaiting(weights, onGroup);
    return true;
}

template <class OnGroup>
void FFTAnalyzer::finishBatch(const float* weights, OnGroup&& onGroup) noexcept
{
    if (_waiting > 0)
        transformWaiting(weights, onGroup);
    _handedOver = 0;
}

template <class OnGroup>
void FFTAnalyzer::transformWaiting(const float* weights, OnGroup& onGroup) noexcept
{
    // A batch narrower than four costs about as much as four single transforms: fewer go one by one.
    if (_waiting >= 4)
    {
        const int lanes = _waiting <= 4 ? 4 : (_waiting <= 8 ? 8 : 16);
        _fft.forwardPowersLanes(segmentsFrom(_start), lanes, _window.ptr(), _scaleFactor, weights, _group.ptr,
                                static_cast<size_t>(lanes));
        onGroup(static_cast<const float*>(_group.ptr), lanes, _handedOver, _waiting);
    }
    else
    {
        const size_t bins = static_cast<size_t>(_fftSize / 2 + 1);
        for (int i = 0; i < _waiting; ++i)
            processSegmentPowers(_start + i * _analysisPeriod, weights, _group.ptr + static_cast<size_t>(i) * bins);
        onGroup(static_cast<const float*>(_group.ptr), 1, _handedOver, _waiting);
    }
    _handedOver += _waiting;
    _start += _waiting * _analysisPeriod;
    _waiting = 0;
}

} // namespace nemra
