#pragma once
// Image views (ImageRef, Crop) and the owning image (OwnedImage). Views never own or copy pixels;
// nothing here checks an index or a rectangle: callers stay inside the image.

#include <cstddef>
#include <cstdint>

#include "nemra/core/vec.h"
#include "nemra/graphics/color.h"

namespace nemra {

// A (length, pointer) view of pixels.
template <class T>
struct PixelSpan
{
    T* ptr = nullptr;
    size_t length = 0;

    T& operator[](size_t i) const noexcept { return ptr[i]; }
    T* begin() const noexcept { return ptr; }
    T* end() const noexcept { return ptr + length; }
};

// A view of w x h pixels whose rows lie pitch bytes apart.
template <class T>
struct ImageRef
{
    int32_t w = 0;
    int32_t h = 0;
    size_t pitch = 0;
    T* pixels = nullptr;

    T* scanline(int32_t y) const noexcept
    {
        return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(pitch));
    }
    T& operator()(int32_t x, int32_t y) const noexcept { return scanline(y)[x]; }
};

// The rectangle [xmin, xmax) x [ymin, ymax) of a view, not clamped to it. Drawing through a crop clips
// to the crop's own width and height.
template <class T>
struct Crop
{
    ImageRef<T> src;
    int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;

    int32_t width() const noexcept { return xmax - xmin; }
    int32_t height() const noexcept { return ymax - ymin; }
    T& operator()(int32_t x, int32_t y) const noexcept { return src(xmin + x, ymin + y); }

    ImageRef<T> toRef() const noexcept
    {
        ImageRef<T> r;
        r.w = width();
        r.h = height();
        r.pitch = src.pitch;
        r.pixels = src.scanline(ymin) + xmin;
        return r;
    }
};

template <class T>
Crop<T> crop(const ImageRef<T>& view, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) noexcept
{
    return Crop<T>{view, xmin, ymin, xmax, ymax};
}

// A crop of a crop, in the coordinates of the first crop.
template <class T>
Crop<T> crop(const Crop<T>& view, int32_t xmin, int32_t ymin, int32_t xmax, int32_t ymax) noexcept
{
    return Crop<T>{view.src, view.xmin + xmin, view.ymin + ymin, view.xmin + xmax, view.ymin + ymax};
}

// An image owning one block aligned to 128 bytes, rows packed without gaps (pitch = w x pixel size).
// Made with mallocNew, ended with destroyAndFree.
template <class T>
class OwnedImage
{
public:
    static constexpr size_t alignment = 128;

    OwnedImage() noexcept = default;
    OwnedImage(int32_t width, int32_t height) noexcept { size(width, height); }
    ~OwnedImage() noexcept
    {
        if (_buffer != nullptr)
            alignedRelease(_buffer, alignment);
        _buffer = nullptr;
    }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    OwnedImage(OwnedImage&& o) noexcept : w(o.w), h(o.h), _buffer(o._buffer)
    {
        o.w = o.h = 0;
        o._buffer = nullptr;
    }
    OwnedImage& operator=(OwnedImage&& o) noexcept
    {
        if (this != &o)
        {
            if (_buffer != nullptr)
                alignedRelease(_buffer, alignment);
            w = o.w;
            h = o.h;
            _buffer = o._buffer;
            o.w = o.h = 0;
            o._buffer = nullptr;
        }
        return *this;
    }

    int32_t width() const noexcept { return w; }
    int32_t height() const noexcept { return h; }

    T* scanline(int32_t y) const noexcept { return _buffer + static_cast<ptrdiff_t>(y) * w; }
    T& operator()(int32_t x, int32_t y) const noexcept { return scanline(y)[x]; }
    T set(T colour, int32_t x, int32_t y) noexcept { return scanline(y)[x] = colour; }

    // Sets the dimensions and reallocates the block. Pixels are neither cleared nor moved: whatever the
    // block held stays byte for byte, so after a change of width the rows no longer line up.
    void size(int32_t width, int32_t height) noexcept
    {
        w = width;
        h = height;
        int64_t count = static_cast<int64_t>(width) * height;
        if (width < 0 || height < 0)
            count = 0;
        _buffer = static_cast<T*>(alignedRealloc(_buffer, static_cast<size_t>(count) * sizeof(T), alignment));
    }

    PixelSpan<T> pixels() const noexcept
    {
        if (_buffer == nullptr || w <= 0 || h <= 0)
            return {_buffer, 0};
        return {_buffer, static_cast<size_t>(w) * static_cast<size_t>(h)};
    }

    ImageRef<T> toRef() const noexcept
    {
        ImageRef<T> r;
        r.w = w;
        r.h = h;
        r.pitch = static_cast<size_t>(w > 0 ? w : 0) * sizeof(T);
        r.pixels = _buffer;
        return r;
    }

    T* buffer() const noexcept { return _buffer; }

    int32_t w = 0;
    int32_t h = 0;

private:
    T* _buffer = nullptr;
};

} // namespace nemra
