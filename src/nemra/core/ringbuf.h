#pragma once
// Fixed-capacity rings of plain values: RingBufferNoGC (a full ring drops its oldest element) and
// TimedFIFO, which carries display data from the audio thread to the editor without either side waiting.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "nemra/core/nogc.h"
#include "nemra/core/sync.h"
#include "nemra/core/vec.h"

namespace nemra {

// Allocates a C block of n elements for a ring; a failure is the out-of-memory stop, so no ring ever
// writes into missing storage.
template <class T>
void allocateRingStorage(Buffer<T>& storage, size_t n) noexcept
{
    if (n > SIZE_MAX / sizeof(T))
        onOutOfMemory();
    resizeBuffer(storage, n, 1);
    if (n != 0 && storage.ptr == nullptr)
        onOutOfMemory();
}

// First-in-first-out ring; not thread-safe by itself.
template <class T>
class RingBufferNoGC
{
    static_assert(std::is_trivially_copyable_v<T>, "RingBufferNoGC holds plain values only");

public:
    RingBufferNoGC() noexcept = default;
    explicit RingBufferNoGC(size_t capacity) noexcept { allocateRingStorage(_storage, capacity); }
    ~RingBufferNoGC() noexcept { destroy(); }
    RingBufferNoGC(const RingBufferNoGC&) = delete;
    RingBufferNoGC& operator=(const RingBufferNoGC&) = delete;

    size_t capacity() const noexcept { return _storage.length; }
    size_t length() const noexcept { return _count; }
    bool isEmpty() const noexcept { return _count == 0; }
    bool isFull() const noexcept { return _count == _storage.length; }

    // Element k, 0 being the oldest; k must be below length().
    const T& operator[](size_t k) const noexcept { return _storage.ptr[(_first + k) % _storage.length]; }

    // Appends; when full, the oldest element is dropped first. A ring of capacity 0 keeps nothing.
    void pushBack(const T& element) noexcept
    {
        const size_t cap = _storage.length;
        if (cap == 0)
            return;
        if (_count == cap)
        {
            _first = (_first + 1) % cap;
            _count = cap - 1;
        }
        std::memcpy(static_cast<void*>(_storage.ptr + (_first + _count) % cap), &element, sizeof(T));
        ++_count;
    }

    // Takes the oldest element. Callers check length() first; an empty ring gives T's default value.
    T popFront() noexcept
    {
        T out{};
        if (_count == 0)
            return out;
        std::memcpy(static_cast<void*>(&out), _storage.ptr + _first, sizeof(T));
        _first = (_first + 1) % _storage.length;
        --_count;
        return out;
    }

    // Drops the newest element (nothing when empty).
    void popBack() noexcept
    {
        if (_count != 0)
            --_count;
    }

    void destroy() noexcept
    {
        resizeBuffer(_storage, 0, 1);
        _first = 0;
        _count = 0;
    }

private:
    Buffer<T> _storage; // capacity and data
    size_t _first = 0;
    size_t _count = 0;
};

// Audio-to-editor stream of values. The audio thread pushes every block, keeping every s-th value,
// under a try-lock; the editor reads the oldest values once per tick and then drops as many as the
// elapsed time (times 1.01) corresponds to, so the display advances with time whatever the block size.
// Size and subsampling are powers of two.
template <class T>
class TimedFIFO
{
    static_assert(std::is_trivially_copyable_v<T>, "TimedFIFO holds plain values only");

public:
    TimedFIFO() noexcept = default;
    ~TimedFIFO() noexcept { destroy(); }
    TimedFIFO(const TimedFIFO&) = delete;
    TimedFIFO& operator=(const TimedFIFO&) = delete;

    // Editor thread, before any push can arrive.
    void initialize(int size, int subsampling) noexcept
    {
        if (!isPowerOfTwo(size) || !isPowerOfTwo(subsampling))
            fatalStop("TimedFIFO: size and subsampling must be powers of two");
        _count = 0;
        _readPosition = 0;
        _subsamplingCounter = 0;
        _indexMask = static_cast<uint32_t>(size) - 1;
        _subsamplingMask = static_cast<uint32_t>(subsampling) - 1;
        _inverseSubsampling = 1.0f / static_cast<float>(subsampling);
        allocateRingStorage(_storage, static_cast<size_t>(size));
        _lock.destroy();
        _lock.create();
        _timeDebt = 0.0f;
        _fractionalDrop = 0.0f;
    }

    // Audio thread. Never waits: when the editor holds the lock, this block is lost for the display.
    void push(const T* input, int n, float sampleRate) noexcept
    {
        _sampleRate.exchange(sampleRate);
        if (_storage.ptr == nullptr)
            return; // never initialised
        if (!_lock.tryLock())
            return;
        const int32_t capacity = static_cast<int32_t>(_storage.length);
        for (int i = 0; i < n; ++i)
        {
            ++_subsamplingCounter; // wraps freely
            if ((_subsamplingCounter & _subsamplingMask) != 0)
                continue;
            _storage.ptr[(static_cast<uint32_t>(_count) + _readPosition) & _indexMask] = input[i];
            if (_count < capacity)
                ++_count;
            else
                ++_readPosition; // the oldest value was just overwritten
        }
        _lock.unlock();
    }

    // Editor thread. Copies up to outLength oldest values to out, then drops the values that the time
    // since the last successful read corresponds to, keeping at least keepAtLeast of those copied
    // (at most all but one). Returns the number copied; 0 when empty or when the audio side holds the lock.
    int readOldestDataAndDropSome(T* out, int outLength, double elapsedSeconds, int keepAtLeast) noexcept
    {
        _timeDebt = static_cast<float>(static_cast<double>(_timeDebt) + elapsedSeconds * 1.01);
        if (_storage.ptr == nullptr)
            return 0;
        if (!_lock.tryLock())
            return 0;

        int n = _count < outLength ? _count : outLength;
        if (n <= 0)
        {
            _lock.unlock();
            return 0;
        }
        int keep = keepAtLeast < n - 1 ? keepAtLeast : n - 1;
        if (keep < 0)
            keep = 0;

        for (int k = 0; k < n; ++k)
            out[k] = _storage.ptr[(_readPosition + static_cast<uint32_t>(k)) & _indexMask];

        const float sampleRate = _sampleRate.load(std::memory_order_relaxed);
        float x = sampleRate * _timeDebt * _inverseSubsampling + _fractionalDrop;
        const float limit = static_cast<float>(_count - keep);
        if (x > limit)
            x = limit;
        if (!(x > 0.0f)) // also a NaN from a bad sample rate: drop nothing
            x = 0.0f;
        const int32_t drop = static_cast<int32_t>(x);

        _timeDebt = 0.0f;
        _fractionalDrop = x - static_cast<float>(drop);
        _count -= drop;
        _readPosition += static_cast<uint32_t>(drop);
        _lock.unlock();
        return n;
    }

    void destroy() noexcept
    {
        _lock.destroy();
        resizeBuffer(_storage, 0, 1);
        _count = 0;
    }

    // For diagnostics and tests; read them only while no other thread uses the FIFO.
    int count() const noexcept { return _count; }
    size_t capacity() const noexcept { return _storage.length; }
    uint32_t readPosition() const noexcept { return _readPosition; }
    float timeDebt() const noexcept { return _timeDebt; }
    float fractionalDrop() const noexcept { return _fractionalDrop; }
    float sampleRate() const noexcept { return _sampleRate.load(); }
    UncheckedMutex& lockForTesting() noexcept { return _lock; }

private:
    static bool isPowerOfTwo(int v) noexcept { return v > 0 && (v & (v - 1)) == 0; }

    Buffer<T> _storage;
    int32_t _count = 0;
    uint32_t _readPosition = 0;       // only grows; wraps at 2^32, harmless with a power-of-two size
    uint32_t _subsamplingCounter = 0; // counts pushed values; wraps freely
    std::atomic<float> _sampleRate{0.0f};
    uint32_t _indexMask = 0;
    uint32_t _subsamplingMask = 0;
    float _inverseSubsampling = 1.0f;
    UncheckedMutex _lock;
    float _timeDebt = 0.0f;       // seconds not yet consumed, already scaled by 1.01; reader only
    float _fractionalDrop = 0.0f; // fraction of a value carried to the next read
};

} // namespace nemra
