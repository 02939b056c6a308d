#pragma once
// Aligned memory blocks, plain buffers and the growable array Vec.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "nemra/core/nogc.h"

namespace nemra {

// Makes (p null) or resizes an aligned block. Alignment 1 is plain realloc (which may give null);
// above 1 the two machine words before the block hold the requested size and the system block's
// address, and null is never returned (out of memory stops the process).
void* alignedRealloc(void* p, size_t size, size_t alignment) noexcept;

// Frees a block of alignedRealloc; nothing for null.
void alignedRelease(void* p, size_t alignment) noexcept;

// The size recorded before an aligned block (alignment above 1).
inline size_t alignedBlockSize(const void* p) noexcept
{
    return reinterpret_cast<const size_t*>(p)[-2];
}

// A (length, pointer) array whose storage comes from resizeBuffer; the owner keeps its alignment.
template <class T>
struct Buffer
{
    size_t length = 0;
    T* ptr = nullptr;

    T& operator[](size_t i) noexcept { return ptr[i]; }
    const T& operator[](size_t i) const noexcept { return ptr[i]; }
    T* begin() noexcept { return ptr; }
    T* end() noexcept { return ptr + length; }
    const T* begin() const noexcept { return ptr; }
    const T* end() const noexcept { return ptr + length; }
};

// Resizes a buffer; n = 0 releases it. A buffer that already holds n elements is left as it is, so
// that a reset at unchanged sizes calls no allocator. A null result (alignment 1 only) leaves it empty.
template <class T>
void resizeBuffer(Buffer<T>& buffer, size_t n, size_t alignment = 1) noexcept
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (n == buffer.length && buffer.ptr != nullptr)
        return;
    if (n == 0)
    {
        alignedRelease(buffer.ptr, alignment);
        buffer.ptr = nullptr;
        buffer.length = 0;
        return;
    }
    if (n > SIZE_MAX / sizeof(T))
        onOutOfMemory();
    void* p = alignedRealloc(buffer.ptr, n * sizeof(T), alignment);
    if (p == nullptr)
    {
        buffer.ptr = nullptr;
        buffer.length = 0;
        return;
    }
    buffer.ptr = static_cast<T*>(p);
    buffer.length = n;
}

// Growable array of plain values; elements move with byte copies and have no constructors run.
template <class T>
class Vec
{
    static_assert(std::is_trivially_copyable_v<T>, "Vec holds plain values only");

public:
    explicit Vec(size_t alignment = 1) noexcept : _alignment(alignment) {}
    ~Vec() noexcept { release(); }
    Vec(const Vec&) = delete;
    Vec& operator=(const Vec&) = delete;
    Vec(Vec&& o) noexcept : _data(o._data), _length(o._length), _capacity(o._capacity), _alignment(o._alignment)
    {
        o._data = nullptr;
        o._length = o._capacity = 0;
    }
    Vec& operator=(Vec&& o) noexcept
    {
        if (this != &o)
        {
            release();
            _data = o._data; _length = o._length; _capacity = o._capacity; _alignment = o._alignment;
            o._data = nullptr;
            o._length = o._capacity = 0;
        }
        return *this;
    }

    size_t length() const noexcept { return _length; }
    size_t capacity() const noexcept { return _capacity; }
    size_t alignment() const noexcept { return _alignment; }
    bool empty() const noexcept { return _length == 0; }
    T* ptr() noexcept { return _data; }
    const T* ptr() const noexcept { return _data; }
    T& operator[](size_t i) noexcept { return _data[i]; }
    const T& operator[](size_t i) const noexcept { return _data[i]; }
    T* begin() noexcept { return _data; }
    T* end() noexcept { return _data + _length; }
    const T* begin() const noexcept { return _data; }
    const T* end() const noexcept { return _data + _length; }

    void pushBack(const T& element) noexcept
    {
        if (_capacity < _length + 1)
            grow(2 * (_length + 1));
        std::memcpy(static_cast<void*>(_data + _length), &element, sizeof(T));
        ++_length;
    }

    // Elements past the old length are not initialised; capacity never shrinks.
    void resize(size_t n) noexcept
    {
        if (_capacity < n)
            grow(2 * n);
        _length = n;
    }

    void clear() noexcept { _length = 0; }

    // Removes element i by moving the last element into its place; order is not kept.
    void removeBySwap(size_t i) noexcept
    {
        --_length;
        if (i != _length)
            std::memcpy(static_cast<void*>(_data + i), _data + _length, sizeof(T));
    }

    // Hands the elements to the caller, who frees them (with free for alignment 1); leaves the Vec empty.
    Buffer<T> detachData() noexcept
    {
        Buffer<T> out{_length, _data};
        _data = nullptr;
        _length = _capacity = 0;
        return out;
    }

private:
    void grow(size_t newCapacity) noexcept
    {
        if (newCapacity > SIZE_MAX / sizeof(T))
            onOutOfMemory();
        void* p = alignedRealloc(_data, newCapacity * sizeof(T), _alignment);
        if (p == nullptr)
            onOutOfMemory();
        _data = static_cast<T*>(p);
        _capacity = newCapacity;
    }

    void release() noexcept
    {
        if (_data != nullptr)
            alignedRelease(_data, _alignment);
        _data = nullptr;
        _capacity = 0;
        _length = 0;
    }

    T* _data = nullptr;
    size_t _length = 0;
    size_t _capacity = 0;
    size_t _alignment = 1;
};

} // namespace nemra
